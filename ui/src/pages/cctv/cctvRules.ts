import { newCameraRecord } from '../../lib/vision/cameraRecord';

// The CCTV page's rules, apart from React.

export interface Maker {
  key: string;
  name: string;
  port: number;
  path: string;
  hint: string;
}

export const MAKERS: Maker[] = [
  { key: 'hanwha', name: '한화비전 (Wisenet)', port: 554, path: '/profile2/media.smp', hint: '프로필 번호(profile2)는 카메라 설정에서 확인' },
  { key: 'hik', name: '하이크비전 (Hikvision)', port: 554, path: '/Streams/Channels/102', hint: '101 = 고화질, 102 = 저화질(분석용 추천)' },
  { key: 'dahua', name: '다후아 (Dahua) · 아이디스 일부', port: 554, path: '/cam/realmonitor?channel=1&subtype=1', hint: 'subtype=0 고화질, 1 저화질(분석용 추천)' },
  { key: 'onvif', name: '기타 ONVIF 카메라', port: 554, path: '/', hint: '제조사 설명서의 RTSP 주소 경로를 넣으세요' },
];

export interface MakerForm {
  ip: string;
  port: string;
  user: string;
  password: string;
}

// The RTSP address of a maker's camera; none while no IP is given.
export function makerAddress(maker: Maker, f: MakerForm): string | null {
  if (f.ip.trim() === '') return null;
  const credentials = f.user
    ? `${encodeURIComponent(f.user)}${f.password ? `:${encodeURIComponent(f.password)}` : ''}@`
    : '';
  return `rtsp://${credentials}${f.ip.trim()}:${f.port || maker.port}${maker.path}`;
}

export const SPEEDS = [2, 5, 8, 12, 15];

export type StatusState = 'connecting' | 'live' | 'reconnecting' | 'stopped' | 'error';

export const STATUS_BADGES: Record<StatusState, { text: string; tone: string }> = {
  connecting: { text: '연결 중', tone: 'bg-amber-500' },
  live: { text: 'LIVE', tone: 'bg-red-600' },
  reconnecting: { text: '재연결 중', tone: 'bg-amber-500' },
  stopped: { text: '정지', tone: 'bg-slate-500' },
  error: { text: '오류', tone: 'bg-rose-600' },
};

export const badgeOf = (state: string | undefined) => STATUS_BADGES[(state ?? 'connecting') as StatusState] ?? STATUS_BADGES.connecting;

// A new camera's name when none was typed: a maker's first word and the IP, else the file name.
export function defaultCameraName(maker: Maker | null, ip: string, url: string): string {
  if (maker) return `${maker.name.split(' ')[0] ?? ''} ${ip.trim()}`;
  return url.split(/[/\\]/).pop() ?? url;
}

export { newCameraRecord };
