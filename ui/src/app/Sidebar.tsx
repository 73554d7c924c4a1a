import { Cpu, Database, ShieldCheck, type LucideIcon } from 'lucide-react';
import { StatusDot } from '../components/StatusDot';
import { classNames } from '../components/classNames';
import { activeEdition, hasPage } from '../lib/edition';
import { baseName } from '../lib/paths';
import { useApp } from '../lib/store/AppProvider';
import { navEntries } from './nav';

interface StatusRowProps {
  icon: LucideIcon;
  label: string;
  on: boolean;
  pulse?: boolean;
  state: string;
  detail: string;
}

function StatusRow({ icon: Icon, label, on, pulse = false, state, detail }: StatusRowProps) {
  return (
    <div>
      <div className="flex items-center justify-between">
        <span className="flex items-center gap-1.5 text-slate-400">
          <Icon size={14} aria-hidden />
          {label}
        </span>
        <span className="flex items-center gap-1.5 font-semibold text-slate-300">
          <StatusDot on={on} pulse={pulse} />
          {state}
        </span>
      </div>
      <div className="mt-1 truncate text-slate-500">{detail}</div>
    </div>
  );
}

// In a short window (the smallest is 640 px high) the mark and the entries sit closer, so that every
// entry of the largest edition shows without scrolling.
const SHORT_WINDOW_MARK = '[@media(max-height:720px)]:pt-3 [@media(max-height:720px)]:pb-2';
const SHORT_WINDOW_ENTRY = '[@media(max-height:720px)]:mb-0.5 [@media(max-height:720px)]:py-1';

export function Sidebar() {
  const { page, setPage, loaded, dbPath } = useApp();
  const edition = activeEdition;
  return (
    <aside className="flex w-[248px] shrink-0 flex-col border-r border-ink-700 bg-ink-900/70">
      <div className={classNames('flex items-center gap-3 px-5 pt-5 pb-4', SHORT_WINDOW_MARK)}>
        <div className="relative h-11 w-11 shrink-0">
          <div className="absolute inset-0 rounded-xl bg-brand-500/40 blur-lg" aria-hidden />
          <img
            src={`/brand/${edition.id}.svg`}
            alt={edition.name}
            className="relative h-11 w-11"
            onError={(e) => {
              if (!e.currentTarget.src.endsWith('/logo.svg')) e.currentTarget.src = '/logo.svg';
            }}
          />
        </div>
        <div className="min-w-0">
          <div className="truncate text-base font-bold text-white">{edition.name}</div>
          <div className="truncate text-xs text-slate-500">{edition.subtitle}</div>
        </div>
      </div>

      <nav className="min-h-0 flex-1 overflow-y-auto px-3" aria-label="페이지">
        <div className="px-2 pb-2 text-[10px] font-semibold tracking-widest text-slate-500 uppercase">Workspace</div>
        {navEntries.filter((e) => hasPage(e.id)).map((entry) => {
          const active = entry.id === page;
          const Icon = entry.icon;
          return (
            <button
              key={entry.id}
              type="button"
              aria-current={active ? 'page' : undefined}
              onClick={() => setPage(entry.id)}
              className={classNames(
                'relative mb-1 flex w-full items-center gap-3 rounded-xl px-3 py-2.5 text-left transition',
                SHORT_WINDOW_ENTRY,
                active
                  ? 'bg-gradient-to-r from-brand-500/25 to-accent-500/10 text-white'
                  : 'text-slate-400 hover:bg-ink-800 hover:text-slate-200',
              )}
            >
              {active && <span className="absolute top-2 bottom-2 left-0 w-1 rounded-r bg-brand-400" aria-hidden />}
              <Icon size={18} className={active ? 'text-brand-300' : undefined} aria-hidden />
              <span className="min-w-0">
                <span className={classNames('block text-sm font-medium', active && 'text-white')}>{entry.label}</span>
                <span className="block truncate text-[11px] text-slate-500">{entry.desc}</span>
              </span>
            </button>
          );
        })}
      </nav>

      <div className="m-3 space-y-3 rounded-xl bg-ink-800/60 p-3 text-xs ring-1 ring-ink-700" data-testid="status-panel">
        {!edition.noModel && (
          <>
            <StatusRow
              icon={Cpu}
              label="엔진"
              on={loaded !== null}
              pulse
              state={loaded ? 'READY' : 'IDLE'}
              detail={loaded?.name ?? '모델이 로드되지 않음'}
            />
            <div className="h-px bg-ink-700" />
          </>
        )}
        {/* A database is connected on the history page: elsewhere the row shows only an open one. */}
        {(hasPage('history') || dbPath !== null) && (
          <>
            <StatusRow
              icon={Database}
              label="DB"
              on={dbPath !== null}
              state={dbPath ? 'OPEN' : 'OFF'}
              detail={dbPath ? baseName(dbPath) : '이력 화면에서 연결'}
            />
            <div className="h-px bg-ink-700" />
          </>
        )}
        <div className="flex items-center gap-1.5 text-emerald-400">
          <ShieldCheck size={14} aria-hidden />
          오프라인 · 외부 전송 0 바이트
        </div>
      </div>
    </aside>
  );
}
