import { Layers, Play, RotateCw } from 'lucide-react';
import { Button } from '../../components/Button';
import { CategoryBadge } from '../../components/category';
import { PageHeader } from '../../components/PageHeader';
import { pickImage } from '../../lib/api/pickers';
import { resultsSave } from '../../lib/api/results';
import { errorText } from '../../lib/errors';
import { stripExtension } from '../../lib/paths';
import { openResultsFolder } from '../../lib/resultsFolder';
import { useApp } from '../../lib/store/AppProvider';
import { FieldsCard } from './FieldsCard';
import { PicturePanel } from './PicturePanel';
import { ResultPanel } from './ResultPanel';
import { ReviewCard } from './ReviewCard';
import { resultMeta, resultPng } from './resultImage';
import { useRecognition } from './useRecognition';
import { useWorkspaceFile } from './useWorkspaceFile';
import { displayName } from './workspaceRules';

export function WorkspacePage() {
  const { selected, loaded, notify, setPage } = useApp();
  const rec = useRecognition();
  const f = useWorkspaceFile((_, kept) => rec.showResult(kept));

  const pick = async () => {
    const path = await pickImage().catch(() => null);
    if (path) await f.open(path);
  };
  const keep = (path: string, r: typeof rec.result) =>
    f.setPageResults((all) => (r ? { ...all, [path]: r } : all));
  const ready = selected?.files_ready ?? false;
  const name = f.file === null ? null : displayName(f.file, f.pdf);

  const saveImage = async () => {
    const r = rec.result;
    if (!r || !f.preview || !f.file) return;
    try {
      const png = await resultPng(f.preview, r);
      const saved = await resultsSave('image', stripExtension(r.file_name), png, resultMeta(r, f.file));
      notify('success', '결과 저장 완료', saved.image_path);
    } catch (e) {
      notify('error', '결과 저장 실패', errorText(e));
    }
  };
  const openResults = () => openResultsFolder('image', notify);

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title="작업 공간"
        desc="단일 이미지 추론 · 검증"
        right={
          <>
            {f.pdf && f.pdf.pages.length > 1 && (
              <Button
                icon={Layers}
                disabled={!ready || f.busy !== null}
                onClick={() => f.pdf && void rec.recogniseAll(f.pdf, f.renderAll, f.file, f.setPageResults)}
              >
                전체 페이지 추론
              </Button>
            )}
            <Button
              variant="primary"
              icon={rec.result ? RotateCw : Play}
              loading={rec.running}
              disabled={f.file === null || !ready}
              onClick={() => f.file && void rec.recognise(f.file, f.pdf, keep)}
            >
              {rec.running ? '추론 중…' : rec.result ? '다시 추론' : '추론 시작'}
            </Button>
          </>
        }
      />
      <div className="flex min-h-0 flex-1 gap-4">
        <div className="flex min-w-0 flex-1 flex-col gap-2">
          <PicturePanel
            name={name}
            preview={rec.flatPreview ?? f.preview}
            pdf={f.pdf}
            file={f.file}
            pageResults={f.pageResults}
            result={rec.result}
            selectedBox={rec.selectedBox}
            onSelectBox={rec.setSelectedBox}
            busy={f.busy}
            running={rec.running}
            dragging={f.dragging}
            onPick={() => void pick()}
            onReset={() => {
              f.reset();
              rec.showResult(null);
            }}
            onPage={(i) => void f.showPage(i)}
          />
          <div className="flex items-center gap-2 text-xs text-slate-500" data-testid="workspace-footer">
            {selected && <CategoryBadge category={selected.category} />}
            {loaded ? `${loaded.name} · ${loaded.input_width}×${loaded.input_height}` : '엔진 미로드 — 추론 시 자동 로드'}
          </div>
        </div>
        {/* The field editor leads: it is what the user works on, and below the result it started under the fold. */}
        <div className="w-[420px] shrink-0 space-y-3 overflow-y-auto pr-3 pb-1">
          {rec.result && rec.fields && (
            <FieldsCard
              fields={rec.fields}
              onChange={rec.setFields}
              ledgerId={rec.ledgerId}
              dbOpen={rec.dbOpen}
              onSave={() => void rec.saveLedger()}
              onShowLedger={() => setPage('ledger')}
            />
          )}
          <ResultPanel
            result={rec.result}
            running={rec.running}
            hasFile={f.file !== null}
            modelName={selected?.name ?? null}
            onHover={rec.setSelectedBox}
            onSaveImage={() => void saveImage()}
            onOpenResults={() => void openResults()}
          />
          {rec.result && (
            <ReviewCard
              review={rec.review}
              original={rec.result.extracted_text ?? ''}
              ocr={rec.result.ocr_lines !== null}
              hasFields={rec.fields !== null}
              dbOpen={rec.dbOpen}
              onEdit={rec.editReview}
              onSave={() => void rec.saveHistory()}
              onCsv={() => void rec.saveCsv()}
            />
          )}
        </div>
      </div>
    </div>
  );
}
