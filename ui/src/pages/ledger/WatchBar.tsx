import { FolderOpen, Play, Square } from 'lucide-react';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { classNames } from '../../components/classNames';
import { watchStart, watchStop } from '../../lib/api/ledger';
import { pickFolder } from '../../lib/api/pickers';
import { openPath } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';
import { watchLine, watchTone } from './ledgerRules';

export const WATCH_FOLDER_TITLE = '스캔 파일이 들어오는 폴더 (감시할 폴더)';

const dotClass = {
  off: 'bg-slate-500',
  blocked: 'bg-amber-400',
  running: 'bg-emerald-400 animate-pulse',
};

// The folder watch: its state as the frame last heard it, and the buttons that start and stop it.
export function WatchBar() {
  const { watch, setWatch, publishDir, loaded, notify } = useApp();
  const tone = watchTone(watch);
  const running = watch?.running === true;

  const start = async () => {
    const dir = await pickFolder(WATCH_FOLDER_TITLE);
    if (!dir) return;
    try {
      setWatch(await watchStart(dir, publishDir));
      notify('success', '폴더 감시 시작', `${dir} 에 이미지·PDF 를 넣으면 자동으로 장부에 등록됩니다.`);
    } catch (e) {
      notify('error', '폴더 감시 실패', errorText(e));
    }
  };

  const stop = async () => {
    try {
      setWatch(await watchStop());
      notify('info', '폴더 감시 중지');
    } catch (e) {
      notify('error', '폴더 감시 실패', errorText(e));
    }
  };

  const openDir = () => {
    if (watch) openPath(watch.dir).catch((e: unknown) => notify('error', '열기 실패', errorText(e)));
  };

  return (
    <Card className="mb-4 flex items-center gap-3 px-4 py-3" data-testid="watch-bar">
      <span className={classNames('h-2.5 w-2.5 shrink-0 rounded-full', dotClass[tone])} data-testid="watch-dot" data-tone={tone} />
      <div className="min-w-0 flex-1">
        <div className="text-sm font-semibold text-white">
          폴더 감시 (무인 처리)
          {running && watch && (
            <span className="ml-2 text-xs font-normal text-slate-400">{`등록 ${watch.processed}건 · 실패 ${watch.failed}건`}</span>
          )}
        </div>
        <div
          data-testid="watch-line"
          title={watch?.recent.join('\n')}
          className={classNames('truncate text-xs', tone === 'blocked' ? 'text-amber-400' : 'text-slate-400')}
        >
          {watchLine(watch, publishDir, loaded?.category === 'ocr')}
        </div>
      </div>
      {running && (
        <Button size="sm" icon={FolderOpen} onClick={openDir}>
          폴더 열기
        </Button>
      )}
      {running ? (
        <Button size="sm" variant="danger" icon={Square} onClick={() => void stop()}>
          감시 중지
        </Button>
      ) : (
        <Button size="sm" variant="primary" icon={Play} onClick={() => void start()}>
          감시 시작
        </Button>
      )}
    </Card>
  );
}
