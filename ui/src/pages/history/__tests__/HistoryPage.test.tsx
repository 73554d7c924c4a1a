import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStack } from '../../../components/ToastStack';
import type { HistoryRow } from '../../../lib/api/history';
import { editionTable, pickEdition } from '../../../lib/edition';
import { AppProvider, useApp } from '../../../lib/store/AppProvider';
import { api, resetApi } from '../../../test/fakeApiModule';
import { HistoryPage } from '../HistoryPage';
import { LEDGER_ROW_QUESTION, SEARCH_DELAY_MS } from '../useHistoryRows';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../../lib/api/pickers', () => ({ openDb: vi.fn(), newDb: vi.fn() }));
const pickers = await import('../../../lib/api/pickers');

const stored: HistoryRow = {
  id: 3,
  file_name: 'receipt.jpg',
  domain_type: 'ocr',
  model_id: 'ppocr',
  is_verified: true,
  created_at: '2026-12-16 10:00:00',
};
const ledgerRow: HistoryRow = {
  id: -7,
  file_name: '가게 · scan.jpg',
  domain_type: '장부 · 영수증',
  model_id: '폴더 감시',
  is_verified: false,
  created_at: '2026-12-16 11:00:00',
};

function Toasts() {
  const { toasts, dismiss } = useApp();
  return <ToastStack toasts={toasts} onDismiss={dismiss} />;
}

async function renderPage(dbPath: string | null) {
  api.autoPrepare.mockResolvedValue({ model_id: null, db_path: dbPath, done: [], errors: [] });
  render(
    <AppProvider edition={pickEdition(editionTable, 'doc')}>
      <HistoryPage />
      <Toasts />
    </AppProvider>,
  );
  await act(() => vi.advanceTimersByTimeAsync(0));
}

const settle = () => act(() => vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS));
const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');
const row = (name: string) => screen.getByText(name).closest('[role="row"]') as HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  resetApi();
  api.refreshModels.mockResolvedValue([]);
  api.watchStatus.mockResolvedValue(null);
  api.searchDocumentsDb.mockResolvedValue([stored, ledgerRow]);
  api.deleteDocumentDb.mockResolvedValue(null);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('history page', () => {
  it('offers to open or create a database and sends nothing while none is open', async () => {
    vi.mocked(pickers.newDb).mockResolvedValue('/home/u/Velmora/velmora.db');
    api.initDb.mockResolvedValue('ok');
    await renderPage(null);
    await settle();
    expect(screen.getByText('DB 가 연결되지 않았습니다')).toBeInTheDocument();
    expect(api.searchDocumentsDb).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '새 DB 만들기' }));
    await act(() => vi.advanceTimersByTimeAsync(0));  // the dialog and init_db answer
    await settle();
    expect(api.initDb).toHaveBeenCalledWith('/home/u/Velmora/velmora.db');
    expect(api.searchDocumentsDb).toHaveBeenCalledTimes(1);
    expect(screen.getByText('velmora.db · 2건')).toBeInTheDocument();
  });

  it('searches once per burst of typing, with the keyword as typed, and keeps the rows when a search fails', async () => {
    await renderPage('/d/velmora.db');
    await settle();
    expect(api.searchDocumentsDb).toHaveBeenLastCalledWith('');
    const box = screen.getByRole('textbox', { name: '검색' });
    for (const k of ['r', 're', 're ', 're c']) {
      fireEvent.change(box, { target: { value: k } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(api.searchDocumentsDb).toHaveBeenCalledTimes(1);
    api.searchDocumentsDb.mockRejectedValue(new Error('복호화 실패: 키가 일치하지 않습니다'));
    await settle();
    expect(api.searchDocumentsDb).toHaveBeenCalledTimes(2);
    expect(api.searchDocumentsDb).toHaveBeenLastCalledWith('re c');
    expect(toastTexts()).toContain('검색 실패복호화 실패: 키가 일치하지 않습니다');
    expect(screen.getByText('receipt.jpg')).toBeInTheDocument();
  });

  it('shows a row\'s JSON with two-space indents, and clears the detail of a row gone or unreadable', async () => {
    await renderPage('/d/velmora.db');
    await settle();
    // A ledger row carries the ledger page's number, not the list's negative id.
    expect(row('가게 · scan.jpg').textContent).toMatch(/폴더 감시 · .*#7$/);
    api.getDocumentDb.mockResolvedValue('{"vendor":"가게","items":[1]}');
    fireEvent.click(row('가게 · scan.jpg'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(api.getDocumentDb).toHaveBeenCalledWith(-7);
    expect(screen.getByText('장부 #7')).toBeInTheDocument();
    expect(screen.getByTestId('history-detail').textContent).toBe('{\n  "vendor": "가게",\n  "items": [\n    1\n  ]\n}');

    api.getDocumentDb.mockResolvedValue(null);
    fireEvent.click(row('receipt.jpg'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText('문서를 선택하세요')).toBeInTheDocument();
    expect(toastTexts()).toStrictEqual([]);

    api.getDocumentDb.mockResolvedValue('not json');
    fireEvent.click(row('가게 · scan.jpg'));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText('장부 #7')).toBeInTheDocument();
    expect(screen.getByText('문서를 선택하세요')).toBeInTheDocument();
    expect(toastTexts()[0]).toMatch(/^복호화 실패/);
  });

  it('deletes a stored result at once and asks before deleting a ledger row, without opening either', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await renderPage('/d/velmora.db');
    await settle();
    fireEvent.click(within(row('가게 · scan.jpg')).getByRole('button', { name: '삭제' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(confirm).toHaveBeenCalledWith(LEDGER_ROW_QUESTION);
    expect(api.deleteDocumentDb).not.toHaveBeenCalled();

    confirm.mockReturnValue(true);
    fireEvent.click(within(row('가게 · scan.jpg')).getByRole('button', { name: '삭제' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(api.deleteDocumentDb).toHaveBeenCalledWith(-7);
    confirm.mockClear();
    fireEvent.click(within(row('receipt.jpg')).getByRole('button', { name: '삭제' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(confirm).not.toHaveBeenCalled();
    expect(api.deleteDocumentDb).toHaveBeenLastCalledWith(3);
    expect(api.getDocumentDb).not.toHaveBeenCalled();
    expect(screen.getByText('velmora.db · 0건')).toBeInTheDocument();
    expect(api.searchDocumentsDb).toHaveBeenCalledTimes(1);
  });

  it('keeps a row whose deletion failed', async () => {
    api.deleteDocumentDb.mockRejectedValue(new Error('잠김'));
    await renderPage('/d/velmora.db');
    await settle();
    fireEvent.click(within(row('receipt.jpg')).getByRole('button', { name: '삭제' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(toastTexts()).toContain('삭제 실패잠김');
    expect(screen.getByText('velmora.db · 2건')).toBeInTheDocument();
  });
});
