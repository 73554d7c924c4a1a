import {
  Camera,
  Cctv,
  Cpu,
  FileBraces,
  FolderClock,
  ImagePlus,
  Layers,
  LayoutGrid,
  Receipt,
  ScanFace,
  Sheet,
  ShieldCheck,
  SlidersHorizontal,
  Users,
  type LucideIcon,
} from 'lucide-react';

export interface NavEntry {
  id: string;
  label: string;
  desc: string;
  icon: LucideIcon;
}

// Every page of every edition, in display order; an edition shows the entries its row lists.
export const navEntries: NavEntry[] = [
  { id: 'workspace', label: '작업 공간', desc: '단일 이미지 추론 · 검증', icon: LayoutGrid },
  { id: 'mask', label: '개인정보 가리기', desc: '주민번호·전화·계좌 검게 가리기', icon: ShieldCheck },
  { id: 'table', label: '표 → 엑셀', desc: '사진·스캔·PDF 속 표를 엑셀로', icon: Sheet },
  { id: 'count', label: '사람 수 세기', desc: '문턱 선을 넘는 손님 수 · 시간대별', icon: Users },
  { id: 'blur', label: '자동 모자이크', desc: '사진·영상 얼굴·번호판 가리기', icon: ScanFace },
  { id: 'photo', label: '사진 규격 맞춤', desc: '스마트스토어·배달앱·인스타 일괄', icon: ImagePlus },
  { id: 'ready', label: '한글 AI 변환', desc: '한글·PDF 를 AI 가 읽는 꼴로', icon: FileBraces },
  { id: 'camera', label: '실시간 카메라', desc: '웹캠 실시간 탐지 · 분류', icon: Camera },
  { id: 'cctv', label: 'CCTV · IP 카메라', desc: 'RTSP 카메라 여러 대 실시간 분석', icon: Cctv },
  { id: 'batch', label: '배치 처리', desc: '여러 이미지 일괄 처리', icon: Layers },
  { id: 'ledger', label: '장부', desc: '항목 추출 · Excel · HTML', icon: Receipt },
  { id: 'history', label: '처리 이력', desc: '암호화 DB 검색', icon: FolderClock },
  { id: 'models', label: '모델 관리', desc: '모델 목록 · 등록', icon: Cpu },
  { id: 'settings', label: '시스템', desc: '환경', icon: SlidersHorizontal },
];

// Pages that live from start to end of the page document (hidden while another is shown).
export const KEPT_PAGES = ['workspace', 'mask', 'table', 'count', 'blur', 'photo', 'ready', 'cctv', 'batch', 'ledger'];

// Pages created each time they are shown and destroyed when left.
export const TRANSIENT_PAGES = ['camera', 'history', 'models', 'settings'];
