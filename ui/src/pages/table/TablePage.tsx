import { ChevronLeft, ChevronRight, FolderOpen, FileUp, LoaderCircle, RotateCcw, RotateCw, Save, Undo2 } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { WORK_COLUMN } from '../../components/columns';
import { PageHeader } from '../../components/PageHeader';
import { baseName } from '../../lib/paths';
import { confirmStartOver } from '../../lib/startOver';
import { useStoredChoice } from '../../lib/storage/storedChoice';
import { useApp } from '../../lib/store/AppProvider';
import { FileList } from './FileList';
import { PicturePane } from './PicturePane';
import { TableDropZone } from './TableDropZone';
import { TableGrid } from './TableGrid';
import { tableOptionsChoice, type TableOptions } from './choices';
import { leftOutNote, pictureLabel, rowCount, scannedItems, unreadNames } from './tableRules';
import { usePagePicture } from './usePagePicture';
import { useTableFiles } from './useTableFiles';
import { useTableSave } from './useTableSave';

export function TablePage() {
  const { notify } = useApp();
  const [options, setOptions] = useStoredChoice(tableOptionsChoice);
  const workbook = useTableSave();
  const files = useTableFiles(workbook.markChanged);

  const item = files.items[files.selection.file] ?? null;
  const pages = item?.doc?.pages ?? [];
  const page = pages[files.selection.page] ?? null;
  const picture = usePagePicture(page?.image ?? null);
  const scanned = scannedItems(files.items);
  const totalRows = scanned.reduce((n, i) => n + (i.doc ? rowCount(i.doc) : 0), 0);
  const scanning = files.items.some((i) => i.state === 'scanning');
  const unread = unreadNames(files.items);

  const changeOption = (next: TableOptions) => {
    setOptions(next);
    workbook.markChanged();
  };

  const startOver = () => {
    const unchanged = workbook.saved !== null && !workbook.changed;
    if (scanned.length > 0 && !unchanged && !confirmStartOver('표가', null)) return;
    files.clear();
    workbook.reset();
    notify('info', '목록을 비웠어요', '새 파일을 넣어 주세요');
  };

  const emptyText = () => {
    if (item?.state === 'scanning') return null;
    if (item?.state === 'error') return item.error ?? '';
    return '찾은 표가 없어요';
  };

  return (
    <div className="flex h-full flex-col">
      <PageHeader
        title="표 → 엑셀"
        desc="출석부·명단·종이 장부를 찍거나 스캔해 넣으면 행과 열을 찾아 엑셀로 만들어요. 서류는 이 PC 밖으로 나가지 않아요."
        right={
          <>
            <Button icon={FileUp} onClick={() => void files.open()}>
              파일 열기
            </Button>
            <Button icon={RotateCcw} onClick={startOver} disabled={files.items.length === 0 || workbook.saving}>
              새로 시작
            </Button>
            <Button
              variant="primary"
              icon={Save}
              loading={workbook.saving}
              disabled={scanned.length === 0 || scanning}
              onClick={() => void workbook.save(files.items, options)}
            >
              엑셀로 저장
            </Button>
          </>
        }
      />

      <Card className="mb-4 flex flex-wrap items-center gap-4 px-4 py-3 text-sm">
        <label className="flex items-center gap-2">
          <input
            type="checkbox"
            checked={options.oneSheet}
            onChange={(e) => changeOption({ oneSheet: e.target.checked, headerOnce: options.headerOnce })}
          />
          여러 장을 한 시트에 이어 붙이기
        </label>
        <label className="flex items-center gap-2" title="첫 줄을 굵은 머리줄로, 이어 붙일 때 같은 머리줄은 한 번만">
          <input
            type="checkbox"
            checked={options.headerOnce}
            onChange={(e) => changeOption({ oneSheet: options.oneSheet, headerOnce: e.target.checked })}
          />
          첫 줄은 머리줄 (이어 붙일 때 한 번만)
        </label>
        {scanned.length > 0 && (
          <span className="ml-auto text-slate-400">{`${scanned.length}개 파일 · ${totalRows}줄`}</span>
        )}
        {unread.length > 0 && (
          <span role="note" className={classNames('text-red-400', scanned.length === 0 && 'ml-auto')}>
            {leftOutNote(unread)}
          </span>
        )}
      </Card>

      {files.items.length === 0 ? (
        <TableDropZone dragging={files.dragging} onOpen={() => void files.open()} />
      ) : (
        <div className="flex min-h-0 flex-1 gap-4">
          <FileList
            items={files.items}
            selected={files.selection.file}
            onSelect={files.select}
            onStop={files.stop}
            onRemove={files.remove}
          />

          <Card className={classNames('flex flex-col gap-3 p-4 text-sm', WORK_COLUMN)}>
            {workbook.saved !== null &&
              (workbook.changed ? (
                <div role="alert" className="rounded-lg bg-amber-500/10 px-3 py-2 text-amber-300">
                  저장한 뒤 고쳤어요 — 다시 저장해야 엑셀에 들어가요
                </div>
              ) : (
                <div className="flex items-center gap-2 rounded-lg bg-emerald-500/10 px-3 py-2 text-emerald-300">
                  <span>{`저장했어요 · ${baseName(workbook.saved)}`}</span>
                  <Button size="sm" variant="ghost" icon={FolderOpen} onClick={() => void workbook.openFolder()}>
                    폴더 열기
                  </Button>
                </div>
              ))}
            {pages.length > 1 && (
              <nav aria-label="쪽" className="flex items-center gap-2">
                <Button
                  size="sm"
                  icon={ChevronLeft}
                  aria-label="이전 쪽"
                  disabled={files.selection.page === 0}
                  onClick={() => files.setPage(files.selection.page - 1)}
                />
                <span>{`${files.selection.page + 1} / ${pages.length} 쪽`}</span>
                <Button
                  size="sm"
                  icon={ChevronRight}
                  aria-label="다음 쪽"
                  disabled={files.selection.page >= pages.length - 1}
                  onClick={() => files.setPage(files.selection.page + 1)}
                />
              </nav>
            )}
            {page && page.rows.length > 0 ? (
              <TableGrid
                rows={page.rows}
                headerBold={options.headerOnce}
                onEdit={files.editCell}
                onDropRow={files.dropRow}
                onDropColumn={files.dropColumn}
              />
            ) : (
              <div className="flex flex-1 items-center justify-center gap-1 text-slate-400">
                {item?.state === 'scanning' ? (
                  <>
                    <LoaderCircle size={14} className="animate-spin" aria-hidden />
                    찾는 중…
                  </>
                ) : (
                  emptyText()
                )}
              </div>
            )}
            <p className="text-xs text-slate-500">
              칸을 눌러 고치고 × 로 줄·열을 빼요 · 숫자·금액은 엑셀 숫자로 저장돼요
            </p>
            {item?.doc && (
              <div>
                <Button size="sm" icon={Undo2} onClick={() => void files.rescan(item.path)}>
                  이 파일 처음 상태로
                </Button>
              </div>
            )}
            {item?.state === 'error' && (
              <div>
                <Button size="sm" icon={RotateCw} onClick={() => void files.retry(item.path)}>
                  다시 읽기
                </Button>
              </div>
            )}
          </Card>

          <PicturePane label={pictureLabel(page)} picture={picture} scanning={item?.state === 'scanning'} />
        </div>
      )}
    </div>
  );
}
