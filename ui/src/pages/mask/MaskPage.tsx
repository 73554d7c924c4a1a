import { FolderOpen, FolderSearch, RefreshCw, RotateCcw, Save, Upload } from 'lucide-react';
import { useState } from 'react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { WORK_COLUMN } from '../../components/columns';
import { PageHeader } from '../../components/PageHeader';
import { SavedBar } from '../../components/SavedBar';
import { pickMaskFiles } from '../../lib/api/pickers';
import { openPath } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useFileDrop } from '../../lib/events/dragDrop';
import { folderOf } from '../../lib/paths';
import { useApp } from '../../lib/store/AppProvider';
import { BoxViewer } from './BoxViewer';
import { DocViewer } from './DocViewer';
import { FileList } from './FileList';
import { FolderScanDialog } from './FolderScanDialog';
import { SidePanel } from './SidePanel';
import { KIND_BOXES, OPTIONS_CHANGED_NOTE, addManualText, optionsChanged, saveAllTargets } from './maskRules';
import { useMaskItems } from './useMaskItems';

export function MaskPage() {
  const { notify } = useApp();
  const m = useMaskItems();
  const [folderScan, setFolderScan] = useState(false);
  const dragging = useFileDrop((paths) => void m.add(paths));

  const open = async () => m.add(await pickMaskFiles());
  const saveCount = saveAllTargets(m.items).length;
  const anyScanning = m.items.some((i) => i.state === 'scanning');
  const item = m.item;
  const o = m.options;

  const addText = (typed: string): boolean => {
    if (!item?.text) return false;
    const t = typed.trim();
    const { findings, added } = addManualText(item.text, t);
    if (added === 0) {
      notify('info', `'${t}' 을(를) 문서에서 찾지 못했어요`);
      return false;
    }
    m.setDocFindings(item, findings);
    notify('success', `'${t}' ${added}곳을 더했어요`);
    return true;
  };

  const flag = (key: 'rrnFull' | 'phoneFull' | 'cardFull', label: string, hint: string) => (
    <label className="flex items-center gap-1" title={hint}>
      <input type="checkbox" checked={o[key]} onChange={(e) => m.setOptions({ ...o, [key]: e.target.checked })} />
      {label}
    </label>
  );

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title="개인정보 가리기"
        desc="사진·스캔·PDF·한글(HWP·HWPX) 에서 주민등록번호·전화·계좌·이름·주소를 찾아 가립니다. 서류는 이 PC 밖으로 나가지 않습니다."
        right={
          <>
            <Button icon={FolderOpen} onClick={() => void open()}>
              파일 열기
            </Button>
            <Button icon={FolderSearch} title="폴더를 통째로 검사 → 보고서 · AI READY 데이터" onClick={() => setFolderScan(true)}>
              폴더 검사
            </Button>
            <Button
              icon={RotateCcw}
              title="목록을 비우고 처음 화면으로"
              disabled={m.items.length === 0 || m.saving}
              onClick={() => m.startOver()}
            >
              새로 시작
            </Button>
            <Button variant="primary" icon={Save} loading={m.saving} disabled={saveCount === 0} onClick={() => void m.saveAll()}>
              {saveCount === 0 ? '모두 저장' : `모두 저장 (${saveCount})`}
            </Button>
          </>
        }
      />
      <div className="mb-4 flex flex-wrap items-center gap-3 text-sm text-slate-300">
        <span className="text-xs text-slate-400">찾을 것</span>
        {KIND_BOXES.map(([key, label]) => (
          <label key={key} className="flex items-center gap-1">
            <input
              type="checkbox"
              checked={o.kinds.includes(key)}
              onChange={(e) =>
                m.setOptions({
                  ...o,
                  kinds: e.target.checked ? KIND_BOXES.map(([k]) => k).filter((k) => k === key || o.kinds.includes(k)) : o.kinds.filter((k) => k !== key),
                })
              }
            />
            {label}
          </label>
        ))}
        <span className="h-4 w-px bg-ink-700" aria-hidden />
        {flag('rrnFull', '주민번호 전체', '끄면 뒷자리 7자리만')}
        {flag('phoneFull', '전화 전체', '끄면 가운데 자리만')}
        {flag('cardFull', '카드 전체', '끄면 가운데 8자리만')}
        {m.items.length > 0 && (
          <Button size="sm" icon={RefreshCw} disabled={anyScanning} onClick={() => void m.rescanAll()}>
            이 설정으로 다시 찾기
          </Button>
        )}
        {m.scanning && <span className="text-xs text-slate-400">{`${m.scanning.total}개 중 ${m.scanning.done}개 끝`}</span>}
        {!m.scanning && m.items.some((i) => optionsChanged(i, o)) && (
          <span role="note" className="text-xs text-amber-300">
            {OPTIONS_CHANGED_NOTE}
          </span>
        )}
      </div>
      {item === null ? (
        <div
          className={classNames(
            'flex flex-1 flex-col items-center justify-center gap-3 rounded-2xl border-2 border-dashed p-10 text-center',
            dragging ? 'border-brand-400 bg-brand-500/10' : 'border-ink-700',
          )}
        >
          <div className="text-base font-semibold text-white">여기에 사진·PDF·한글 문서를 끌어 놓으세요</div>
          <p className="max-w-lg text-sm text-slate-400">
            여러 개를 한꺼번에 넣어도 됩니다. 찾은 곳은 빨간 테두리로 보여 드리고, 저장하면 가린 새 파일이 저장 폴더(시스템 화면에서 바꿈)의 &apos;개인정보_가림&apos; 에 &apos;이름_가림&apos; 으로 생깁니다 (원본은 그대로).
          </p>
          <Button icon={Upload} onClick={() => void open()}>
            파일 고르기
          </Button>
        </div>
      ) : (
        <div className="flex min-h-0 flex-1 gap-4">
          <FileList items={m.items} selected={m.selected} onSelect={m.select} onRemove={m.remove} />
          <Card className={classNames('space-y-3 overflow-y-auto p-4', WORK_COLUMN)}>
            {/* A place of its own for the save banners, so the viewer below never moves when one appears. */}
            <div className="flex h-12 shrink-0 flex-col justify-center">
              {item.state === 'saved' && item.saved !== null && (
                <SavedBar
                  path={item.saved}
                  onOpenFolder={() =>
                    void openPath(folderOf(item.saved ?? '')).catch((e: unknown) => notify('error', '폴더를 열지 못했어요', errorText(e)))
                  }
                />
              )}
              {item.dirty && (
                <div className="rounded-lg bg-amber-500/10 px-3 py-2 text-sm text-amber-300">저장한 뒤 고쳤어요 — 다시 저장해야 저장본에 들어가요</div>
              )}
            </div>
            {item.text ? (
              <DocViewer scan={item.text} onFindings={(f) => m.setDocFindings(item, f)} onAddText={addText} />
            ) : (
              <BoxViewer
                item={item}
                page={m.page}
                onPage={m.setPage}
                onRotate={() => void m.rotate(item)}
                onFindings={(f) => m.setPageFindings(item, m.page, f)}
              />
            )}
          </Card>
          <SidePanel
            item={item}
            page={m.page}
            onBoxes={(f) => m.setPageFindings(item, m.page, f)}
            onDocFindings={(f) => m.setDocFindings(item, f)}
            onSave={() => void m.save(item)}
            onRestore={() => void m.restore(item)}
          />
        </div>
      )}
      {folderScan && <FolderScanDialog options={o} onClose={() => setFolderScan(false)} />}
    </div>
  );
}
