import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStack } from '../../../components/ToastStack';
import type { LedgerRecord, PhoneReply } from '../../../lib/api/ledger';
import { editionTable, pickEdition } from '../../../lib/edition';
import { CommandError } from '../../../lib/ipc/invoke';
import { AppProvider, useApp } from '../../../lib/store/AppProvider';
import { api, resetApi } from '../../../test/fakeApiModule';
import { emit, subscriberCount } from '../../../test/fakeEventsModule';
import { ledgerRecord } from '../../../test/ledger';
import { deferred } from '../../../test/models';
import { LedgerPage } from '../LedgerPage';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/system', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../../lib/api/pickers', () => ({
  openDb: vi.fn(),
  newDb: vi.fn(),
  saveAs: vi.fn(),
  pickEinvoices: vi.fn(),
  pickXlsx: vi.fn(),
  pickFolder: vi.fn(),
}));
const pickers = await import('../../../lib/api/pickers');

const rec = ledgerRecord;

const PHONE_SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 29 29"><path d="M0,0h7v7h-7z"/></svg>';

// Lets the test switch pages as the sidebar would.
function Frame() {
  const { toasts, dismiss, setPage } = useApp();
  return (
    <>
      <button type="button" onClick={() => setPage('history')}>
        go-history
      </button>
      <ToastStack toasts={toasts} onDismiss={dismiss} />
    </>
  );
}

async function renderPage(records: LedgerRecord[] | null, dbPath: string | null = '/d/장부.db', damaged = 0) {
  if (records) api.ledgerList.mockResolvedValue(records);
  api.ledgerDamagedCount.mockResolvedValue(damaged);
  api.autoPrepare.mockResolvedValue({ model_id: null, db_path: dbPath, done: [], errors: [] });
  render(
    <AppProvider edition={pickEdition(editionTable, 'doc')}>
      <LedgerPage />
      <Frame />
    </AppProvider>,
  );
  await flush();
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const click = async (name: string | RegExp) => {
  fireEvent.click(screen.getByRole('button', { name }));
  await flush();
};
const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');
const rowOf = (text: string) => screen.getByText(text).closest('tr') as HTMLElement;
const listedVendors = () =>
  within(screen.getByRole('table', { name: '장부' }))
    .getAllByRole('row')
    .slice(1)
    .map((r) => r.querySelectorAll('td')[2]?.querySelector('span')?.textContent);
const editorTitle = () => screen.getByText(/^(문서 #-?\d+|새 문서|상세)$/).textContent;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: false });
  resetApi();
  api.refreshModels.mockResolvedValue([]);
  api.watchStatus.mockResolvedValue(null);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('ledger page without a database', () => {
  it('offers to connect one and lists the ledger once connected', async () => {
    vi.mocked(pickers.openDb).mockResolvedValue('/d/old.db');
    api.initDb.mockResolvedValue('ok');
    api.ledgerList.mockResolvedValue([rec(1)]);
    await renderPage(null, null);
    expect(screen.getByText('DB 를 먼저 연결하세요')).toBeInTheDocument();
    expect(api.ledgerList).not.toHaveBeenCalled();
    await click('기존 DB 열기');
    expect(api.ledgerList).toHaveBeenCalledTimes(1);
    expect(screen.getByText('old.db · 원본은 암호화 DB, Excel·HTML 은 사본입니다')).toBeInTheDocument();
    expect(screen.getByText('가게1')).toBeInTheDocument();
  });
});

describe('ledger list', () => {
  const ledger = [
    rec(4, { is_verified: true, memo: '회식' }),
    rec(3, { vendor: '' }),
    rec(2, { items: [{ name: '볼펜', quantity: 2, unit_price: 1000, amount: 2000 }] }),
    rec(1, { total_amount: null }),
  ];

  it.each([
    [0, null],
    [1, '손상된 기록 1건은 건너뛰었어요'],
    [3, '손상된 기록 3건은 건너뛰었어요'],
  ])('with %i damaged rows lists the rest and says so: %s', async (damaged, note) => {
    await renderPage(ledger, '/d/장부.db', damaged);
    expect(listedVendors()).toStrictEqual(['가게4', '(거래처 없음)', '가게2', '가게1']);
    expect(screen.queryByRole('note')?.textContent ?? null).toBe(note);
    expect(toastTexts()).toStrictEqual([]);
  });

  it('filters by the toggles and the search while counting doubts over the whole ledger', async () => {
    await renderPage(ledger);
    const tiles = within(screen.getByTestId('ledger-tiles'));
    expect(tiles.getByText('4건')).toBeInTheDocument();
    expect(tiles.getByText('9,000원')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '확인 필요 2' })).toBeInTheDocument();
    expect(listedVendors()).toStrictEqual(['가게4', '(거래처 없음)', '가게2', '가게1']);

    await click('미검증만');
    expect(listedVendors()).toStrictEqual(['(거래처 없음)', '가게2', '가게1']);
    expect(tiles.getByText('미검증').nextElementSibling).toHaveTextContent('3건');
    expect(tiles.getByText('미검증').nextElementSibling).toHaveAttribute('data-state', 'attention');
    await click('확인 필요 2');
    expect(listedVendors()).toStrictEqual(['(거래처 없음)', '가게1']);
    fireEvent.change(screen.getByRole('textbox', { name: '장부 검색' }), { target: { value: ' 가게1 ' } });
    expect(listedVendors()).toStrictEqual(['가게1']);
    expect(screen.getByRole('button', { name: '확인 필요 2' })).toBeInTheDocument();
    fireEvent.change(screen.getByRole('textbox', { name: '장부 검색' }), { target: { value: '볼펜' } });
    expect(screen.getByText('검색 결과가 없습니다')).toBeInTheDocument();
    await click('확인 필요 2');
    await click('미검증만');
    expect(listedVendors()).toStrictEqual(['가게2']);
  });

  it('shows an empty ledger with its exports disabled and no contacts export', async () => {
    await renderPage([]);
    expect(screen.getByText('장부가 비어 있습니다')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Excel 내보내기' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'HTML 대시보드' })).toBeDisabled();
    expect(screen.queryByRole('button', { name: '명함 → 연락처' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Excel 가져오기' })).toBeEnabled();
  });

  it('keeps the list when a reload fails', async () => {
    await renderPage(ledger);
    api.ledgerList.mockRejectedValue(new CommandError('database is locked'));
    api.ledgerDelete.mockResolvedValue(null);
    fireEvent.click(within(rowOf('가게2')).getByRole('button', { name: '삭제' }));
    await flush();
    expect(toastTexts()).toContain('장부 조회 실패database is locked');
    expect(listedVendors()).toHaveLength(4);
  });

  it('closes the editor when the open record is deleted, without opening the row', async () => {
    api.ledgerDelete.mockResolvedValue(null);
    await renderPage(ledger);
    fireEvent.click(rowOf('가게2'));
    expect(editorTitle()).toBe('문서 #2');
    fireEvent.click(within(rowOf('가게4')).getByRole('button', { name: '삭제' }));
    await flush();
    expect(editorTitle()).toBe('문서 #2');
    fireEvent.click(within(rowOf('가게2')).getByRole('button', { name: '삭제' }));
    await flush();
    expect(api.ledgerDelete.mock.calls).toStrictEqual([[4], [2]]);
    expect(editorTitle()).toBe('상세');
    expect(api.ledgerList).toHaveBeenCalledTimes(3);
  });
});

describe('editor', () => {
  it('verifies a record and opens the next unverified one, then keeps the last one open', async () => {
    const ledger = [rec(3), rec(2, { is_verified: true }), rec(1)];
    await renderPage(ledger);
    fireEvent.click(rowOf('가게3'));
    api.ledgerSave.mockImplementation(async (r) => ({ ...(r as LedgerRecord), updated_at: '2026-12-16 12:00:00' }));
    api.ledgerList.mockResolvedValue([{ ...rec(3), is_verified: true }, rec(2, { is_verified: true }), rec(1)]);
    await click('검증 완료로 저장');
    expect(api.ledgerSave).toHaveBeenLastCalledWith(expect.objectContaining({ id: 3, is_verified: true }));
    expect(toastTexts()).toContain('문서 #3 수정됨다음 미검증 문서 #1 를 열었습니다.');
    expect(editorTitle()).toBe('문서 #1');

    await click('검증 완료로 저장');
    expect(toastTexts()).toContain('문서 #1 수정됨');
    expect(editorTitle()).toBe('문서 #1');
    expect(screen.getByRole('button', { name: '검증 유지하고 저장' })).toBeInTheDocument();
  });

  it('adds a record by hand and titles the second save as an edit', async () => {
    await renderPage([]);
    await click('직접 추가');
    expect(editorTitle()).toBe('새 문서');
    expect(screen.getByText('줄을 고르면 여기서 고칠 수 있습니다')).toBeInTheDocument();
    fireEvent.change(screen.getByRole('textbox', { name: '거래처' }), { target: { value: '다라상회' } });
    fireEvent.change(screen.getByRole('textbox', { name: '메모' }), { target: { value: '현금' } });
    api.ledgerSave.mockResolvedValueOnce(rec(7, { vendor: '다라상회', memo: '현금', doc_type: '기타' }));
    await click('저장');
    expect(api.ledgerSave).toHaveBeenCalledWith(
      expect.objectContaining({ id: 0, vendor: '다라상회', memo: '현금', is_verified: false, doc_type: '기타' }),
    );
    expect(toastTexts()).toContain('문서 #7 추가됨');
    expect(editorTitle()).toBe('문서 #7');
    expect(screen.getByText('수정 2026-12-16 10:00:00')).toBeInTheDocument();

    api.ledgerSave.mockRejectedValueOnce(new CommandError('디스크가 가득 찼습니다'));
    fireEvent.change(screen.getByRole('textbox', { name: '거래처' }), { target: { value: '다라상회 본점' } });
    await click('저장');
    expect(toastTexts()).toContain('저장 실패디스크가 가득 찼습니다');
    expect(screen.getByRole('textbox', { name: '거래처' })).toHaveValue('다라상회 본점');
    api.ledgerSave.mockResolvedValueOnce(rec(7, { vendor: '다라상회 본점' }));
    await click('저장');
    expect(toastTexts()).toContain('문서 #7 수정됨');
  });
});

describe('imports and exports', () => {
  it('reports an e-tax import with its counts, or as an error when only failures came back', async () => {
    await renderPage([rec(1)]);
    fireEvent.click(rowOf('가게1'));
    vi.mocked(pickers.pickEinvoices).mockResolvedValue(['/in/a.xml', '/in/b.xlsx']);
    const reply = deferred<Awaited<ReturnType<typeof api.einvoiceImport>>>();
    api.einvoiceImport.mockReturnValueOnce(reply.promise);
    await click('세금계산서 가져오기');
    expect(api.einvoiceImport).toHaveBeenCalledWith(['/in/a.xml', '/in/b.xlsx']);
    for (const name of ['세금계산서 가져오기', 'Excel 가져오기', 'Excel 내보내기', 'HTML 대시보드']) {
      expect(screen.getByRole('button', { name })).toBeDisabled();
    }
    reply.resolve({ inserted: 3, skipped: 1, sales: 1, purchases: 2, failed: [] });
    await flush();
    expect(toastTexts()).toContain('세금계산서 3건 넣음 (매입 2 · 매출 1)이미 있는 1건은 넘김');
    expect(editorTitle()).toBe('상세');
    expect(screen.getByRole('button', { name: 'Excel 가져오기' })).toBeEnabled();

    api.einvoiceImport.mockResolvedValueOnce({ inserted: 0, skipped: 0, sales: 0, purchases: 0, failed: ['a.xml — 읽을 수 없습니다'] });
    await click('세금계산서 가져오기');
    expect(screen.getAllByRole('status').at(-1)).toHaveTextContent('세금계산서 0건 넣음a.xml — 읽을 수 없습니다');
    expect(within(screen.getAllByRole('status').at(-1) as HTMLElement).getByLabelText('오류')).toBeInTheDocument();
  });

  it('reports a workbook import, and an export that succeeded although the file cannot be opened', async () => {
    await renderPage([rec(1)]);
    vi.mocked(pickers.pickXlsx).mockResolvedValue('/in/장부.xlsx');
    api.ledgerImportXlsx.mockResolvedValue({ inserted: 1, updated: 2, unchanged: 5 });
    await click('Excel 가져오기');
    expect(toastTexts()).toContain('Excel 가져오기 완료수정 2건 · 추가 1건 · 변경 없음 5건');

    vi.mocked(pickers.saveAs).mockResolvedValue('/out/장부.html');
    api.ledgerExportHtml.mockResolvedValue('/out/장부.html 저장 (1건)');
    api.openPath.mockRejectedValue(new CommandError('열 프로그램이 없습니다'));
    await click('HTML 대시보드');
    expect(pickers.saveAs).toHaveBeenCalledWith('장부.html', 'HTML', 'html');
    expect(api.ledgerExportHtml).toHaveBeenCalledWith('/out/장부.html');
    // Not opening the file is a mild notice with its path, not a failure of the export.
    expect(toastTexts().slice(-2)).toStrictEqual([
      'HTML 대시보드 생성 완료/out/장부.html 저장 (1건)',
      '자동으로 열지 못했어요/out/장부.html\n위 경로를 복사해 직접 열어 주세요',
    ]);
    expect(within(screen.getAllByRole('status').at(-1) as HTMLElement).getByLabelText('알림')).toBeInTheDocument();
    vi.mocked(pickers.saveAs).mockResolvedValue(null);
    await click('Excel 내보내기');
    expect(api.ledgerExportXlsx).not.toHaveBeenCalled();
  });

  it('turns on the publish folder only when the first publish succeeds', async () => {
    await renderPage([rec(1)]);
    vi.mocked(pickers.pickFolder).mockResolvedValue('/pub');
    api.ledgerPublish.mockRejectedValueOnce(new CommandError('쓰기 권한이 없습니다'));
    await click('설정');
    expect(toastTexts()).toContain('자동 갱신 설정 실패쓰기 권한이 없습니다');
    expect(screen.getByText('꺼짐 — 폴더를 정하면 저장할 때마다 Excel·HTML 갱신')).toBeInTheDocument();
    api.ledgerPublish.mockResolvedValue('ok');
    await click('설정');
    expect(toastTexts()).toContain('자동 갱신 켜짐장부가 바뀔 때마다 /pub 의 장부.xlsx · 장부.html 을 다시 만듭니다.');
    expect(within(screen.getByTestId('publish-tile')).getByText('/pub')).toBeInTheDocument();
    expect(localStorage.getItem('velmora.publishDir')).toBe('/pub');
    await click('끄기');
    expect(screen.getByRole('button', { name: '설정' })).toBeInTheDocument();
  });
});

describe('phone', () => {
  const reply = (vendor: string, more: Partial<PhoneReply> = {}): PhoneReply => ({
    ok: true,
    count: 1,
    vendor,
    total: 5000,
    doc_date: '2026-12-16',
    need_check: false,
    error: '',
    tip: '',
    name: '',
    ...more,
  });

  it('sends phone items to the page while the panel is closed and to the panel while it is open', async () => {
    await renderPage([rec(1)]);
    api.phoneStart.mockResolvedValue({ url: 'http://192.168.0.5:8765/tok', qr_svg: PHONE_SVG });
    api.storageInfo.mockResolvedValue({ path: '/home/u/Velmora', isDefault: true, cloud: false });
    act(() => emit('phone-item', reply('가나상사')));
    await flush();
    expect(toastTexts()).toContain('휴대폰에서 들어왔어요가나상사 · 5,000원');
    expect(api.ledgerList).toHaveBeenCalledTimes(2);

    await click('휴대폰으로 찍기');
    const panel = within(screen.getByRole('dialog', { name: '휴대폰으로 영수증 보내기' }));
    expect(subscriberCount('phone-item')).toBe(1);
    const qr = panel.getByRole('img', { name: 'QR 코드' });
    expect(qr.getAttribute('src')).toBe(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(PHONE_SVG)}`);
    // Drawn as a picture: none of the SVG's own elements is in the page.
    expect(document.querySelector('path[d="M0,0h7v7h-7z"]')).toBeNull();
    expect(panel.getByText('http://192.168.0.5:8765/tok')).toBeInTheDocument();
    expect(panel.getByText(/'\/home\/u\/Velmora\/Velmora 증빙' 에 날짜·거래처 이름으로 보관돼요/)).toBeInTheDocument();
    expect(panel.getByText(/이 PC 의 8765 포트를 허용해 주세요/)).toBeInTheDocument();

    const before = toastTexts().length;
    act(() => emit('phone-item', reply('다라상회', { count: 2, need_check: true })));
    act(() => emit('phone-item', reply('', { ok: false, count: 0, total: null, error: '흐려요' })));
    await flush();
    expect(toastTexts()).toHaveLength(before);
    expect(within(panel.getByRole('list', { name: '받은 사진' })).getAllByRole('listitem').map((li) => li.textContent)).toStrictEqual([
      '✗ 흐려요',
      '⚠ 확인 필요 · 다라상회 · 5,000원 · 2026-12-16 외 1건',
    ]);
    expect(panel.getByText('장부에 넣은 것 2건')).toBeInTheDocument();
    expect(api.ledgerList).toHaveBeenCalledTimes(3);

    fireEvent.click(panel.getByRole('button', { name: '닫기' }));
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(subscriberCount('phone-item')).toBe(1);
    expect(api.phoneStop).not.toHaveBeenCalled();
  });

  it('keeps the 50 newest entries, shows a failed start in the panel, and closes when another page is shown', async () => {
    await renderPage([rec(1)]);
    api.storageInfo.mockRejectedValue(new CommandError('x'));
    api.phoneStart.mockResolvedValue({ url: 'http://10.0.0.2:9000/t', qr_svg: PHONE_SVG });
    await click('휴대폰으로 찍기');
    act(() => {
      for (let i = 1; i <= 51; i++) emit('phone-item', reply(`가게${i}`));
    });
    await flush();
    const items = within(screen.getByRole('list', { name: '받은 사진' })).getAllByRole('listitem');
    expect(items).toHaveLength(50);
    expect(items[0]).toHaveTextContent('가게51');
    expect(items[49]).toHaveTextContent('가게2');
    expect(screen.getByText(/'Velmora 증빙' 에/)).toBeInTheDocument();
    // A click beside the panel closes it; a click inside does not.
    fireEvent.click(screen.getByRole('dialog'));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('dialog').parentElement as HTMLElement);
    expect(screen.queryByRole('dialog')).toBeNull();

    await click('휴대폰으로 찍기');
    expect(api.phoneStart).toHaveBeenCalledTimes(2);
    await click('go-history');
    expect(screen.queryByRole('dialog')).toBeNull();

    api.phoneStart.mockRejectedValue(new CommandError('OCR 모델을 먼저 로드하세요'));
    await click('휴대폰으로 찍기');
    const panel = within(screen.getByRole('dialog'));
    expect(panel.getByRole('alert')).toHaveTextContent('OCR 모델을 먼저 로드하세요');
    expect(panel.queryByRole('img')).toBeNull();
    expect(toastTexts().some((t) => t.includes('OCR 모델을 먼저 로드하세요'))).toBe(false);
  });
});

describe('watch bar', () => {
  it('starts the watch with the publish folder and stops it', async () => {
    localStorage.setItem('velmora.publishDir', '/pub');
    await renderPage([rec(1)]);
    vi.mocked(pickers.pickFolder).mockResolvedValue('/scan');
    const running = { running: true, dir: '/scan', publish_dir: '/pub', processed: 0, failed: 0, blocked: '', recent: [] };
    api.watchStart.mockResolvedValue(running);
    await click('감시 시작');
    expect(pickers.pickFolder).toHaveBeenCalledWith('스캔 파일이 들어오는 폴더 (감시할 폴더)');
    expect(api.watchStart).toHaveBeenCalledWith('/scan', '/pub');
    expect(toastTexts()).toContain('폴더 감시 시작/scan 에 이미지·PDF 를 넣으면 자동으로 장부에 등록됩니다.');
    expect(screen.getByTestId('watch-dot')).toHaveAttribute('data-tone', 'running');

    act(() => emit('watch-update', { ...running, processed: 1, recent: ['receipt.pdf → 1건'] }));
    await flush();
    expect(screen.getByText('등록 1건 · 실패 0건')).toBeInTheDocument();
    expect(screen.getByTestId('watch-line')).toHaveTextContent('receipt.pdf → 1건');
    expect(api.ledgerList).toHaveBeenCalledTimes(2);

    api.watchStop.mockRejectedValueOnce(new CommandError('잠김'));
    await click('감시 중지');
    expect(toastTexts()).toContain('폴더 감시 실패잠김');
    api.watchStop.mockResolvedValue({ ...running, running: false });
    await click('감시 중지');
    expect(toastTexts()).toContain('폴더 감시 중지');
    expect(screen.getByRole('button', { name: '감시 시작' })).toBeInTheDocument();
    expect(screen.getByTestId('watch-dot')).toHaveAttribute('data-tone', 'off');
  });
});
