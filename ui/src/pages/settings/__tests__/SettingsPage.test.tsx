import { screen, waitFor, within } from '@testing-library/react';
import { renderInApp } from '../../../test/renderInApp';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { SystemInfo } from '../../../lib/api/system';
import { CommandError } from '../../../lib/ipc/invoke';
import { api, resetApi } from '../../../test/fakeApiModule';
import { SettingsPage } from '../SettingsPage';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/system', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../../lib/api/pickers', () => ({ pickFolder: vi.fn(), openDb: vi.fn(), newDb: vi.fn() }));

const pickers = await import('../../../lib/api/pickers');

// The page as the given edition's build shows it.
const edition = vi.hoisted(() => ({ id: 'doc' }));
vi.mock('../../../lib/edition', async () => (await import('../../../test/editionModule')).editionModule(() => edition.id));

const system = (over: Partial<SystemInfo> = {}): SystemInfo => ({
  app_version: '0.19.0',
  models_dir: '/opt/velmora/models',
  execution_provider: 'CPU',
  current_model: 'yolox_s',
  db_path: null,
  pdf_engine_ready: true,
  edition: '표준판(CPU 전용)',
  gpu_build: false,
  cpu_only: false,
  ...over,
});

function renderPage() {
  return renderInApp(<SettingsPage />);
}

function toastTexts() {
  return screen.queryAllByRole('status').map((t) => t.textContent);
}

beforeEach(() => {
  edition.id = 'doc';
  resetApi();
  api.watchStatus.mockResolvedValue(null);
  api.refreshModels.mockResolvedValue([]);
  api.autoPrepare.mockResolvedValue({ model_id: null, db_path: null, done: [], errors: [] });
  api.storageInfo.mockResolvedValue({ path: '/home/u/Velmora', isDefault: true, cloud: false });
  api.ourBizNo.mockResolvedValue('123-45-67891');
  api.getSystemInfo.mockResolvedValue(system());
});

describe('settings page', () => {
  it('shows each edition the rows it can use, and a CPU-only build as such, without a switch', async () => {
    const cases: [string, string[], boolean][] = [
      ['doc', ['앱 버전', '실행 제공자', '모델 폴더', 'PDF 읽기', 'DB'], true],
      // No history page, so no database; no ledger, so no business number.
      ['mask', ['앱 버전', '실행 제공자', '모델 폴더', 'PDF 읽기'], false],
      ['photo', ['앱 버전', '실행 제공자', '모델 폴더'], false],
    ];
    for (const [id, labels, full] of cases) {
      edition.id = id;
      const { unmount } = renderPage();
      await screen.findByText('0.19.0 · 표준판(CPU 전용)');
      const rows = screen.getAllByTestId('info-row').map((r) => r.textContent ?? '');
      expect(rows.map((r) => labels.find((l) => r.startsWith(l)))).toStrictEqual(labels);
      expect(rows[1]).toBe('실행 제공자CPU · yolox_s');
      expect(screen.queryByText('암호화 저장') !== null).toBe(full);
      expect(screen.queryByLabelText('우리 사업자번호') !== null).toBe(full);
      expect(screen.getByText('이 빌드는 CPU 로만 동작합니다')).toBeInTheDocument();
      expect(screen.queryByRole('switch')).toBeNull();
      // Nothing promises a graphics card this build does not use.
      expect(screen.getByText(/을 CPU 에서 돌려 속도를 잽니다/)).toBeInTheDocument();
      expect(document.body.textContent).not.toMatch(/그래픽카드|자동 가속/);
      unmount();
    }
  });

  it('shows the placeholders while nothing has come, and copies what is shown', async () => {
    api.getSystemInfo.mockReturnValue(new Promise(() => undefined));
    api.storageInfo.mockReturnValue(new Promise(() => undefined));
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    renderPage();
    expect(screen.getByTestId('storage-path')).toHaveTextContent('…');
    expect(screen.queryByRole('button', { name: '기본으로' })).toBeNull();
    expect(screen.queryByRole('button', { name: '폴더 열기' })).toBeNull();
    expect(screen.getAllByTestId('info-row').map((r) => r.textContent)).toStrictEqual([
      '앱 버전…', '실행 제공자모델 미로드', '모델 폴더…', 'PDF 읽기…', 'DB연결 안 됨',
    ]);
    await userEvent.click(screen.getByRole('button', { name: '모델 폴더 복사' }));
    expect(writeText).toHaveBeenCalledWith('…');
    await waitFor(() => expect(toastTexts()).toContain('복사됨모델 폴더'));
  });

  it('saves the business number as the back end answers, clears it, and keeps a refused one as typed', async () => {
    renderPage();
    const field = await screen.findByDisplayValue('123-45-67891');
    api.setOurBizNo.mockResolvedValueOnce('');
    await userEvent.clear(field);
    await userEvent.type(field, '{Enter}');
    expect(api.setOurBizNo).toHaveBeenLastCalledWith('');
    await waitFor(() => expect(field).toHaveValue(''));
    expect(toastTexts()).toContain('우리 사업자번호를 지웠습니다세금계산서를 가져올 때 매입·매출을 나눕니다.');

    api.setOurBizNo.mockResolvedValueOnce('220-81-62517');
    await userEvent.type(field, '2208162517');
    await userEvent.click(screen.getByRole('button', { name: '저장' }));
    await waitFor(() => expect(field).toHaveValue('220-81-62517'));
    expect(toastTexts()).toContain('우리 사업자번호 220-81-62517 저장세금계산서를 가져올 때 매입·매출을 나눕니다.');

    api.setOurBizNo.mockRejectedValueOnce(new CommandError('사업자번호는 숫자 10자리여야 합니다'));
    await userEvent.clear(field);
    await userEvent.type(field, '123-45-6789{Enter}');
    await waitFor(() => expect(toastTexts()).toContain('저장하지 못했습니다사업자번호는 숫자 10자리여야 합니다'));
    expect(field).toHaveValue('123-45-6789');
  });

  it('changes the storage folder, goes back to the default with null, and warns about a cloud folder', async () => {
    renderPage();
    expect(await screen.findByText('(기본)')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '기본으로' })).toBeNull();

    vi.mocked(pickers.pickFolder).mockResolvedValue('/home/u/OneDrive/docs');
    api.setStorageDir.mockResolvedValueOnce({ path: '/home/u/OneDrive/docs', isDefault: false, cloud: true });
    await userEvent.click(screen.getByRole('button', { name: '폴더 바꾸기' }));
    expect(pickers.pickFolder).toHaveBeenCalledWith('결과·증빙을 저장할 폴더');
    expect(api.setStorageDir).toHaveBeenCalledWith('/home/u/OneDrive/docs');
    await waitFor(() => expect(screen.getByTestId('storage-path')).toHaveTextContent('/home/u/OneDrive/docs'));
    expect(screen.getByText(/클라우드로 올라가는 폴더예요/)).toBeInTheDocument();
    expect(toastTexts()).toContain('저장 폴더를 바꿨어요/home/u/OneDrive/docs');

    api.setStorageDir.mockRejectedValueOnce(new CommandError('이 폴더에 쓸 수 없어요: Permission denied'));
    vi.mocked(pickers.pickFolder).mockResolvedValue('/root');
    await userEvent.click(screen.getByRole('button', { name: '폴더 바꾸기' }));
    await waitFor(() => expect(toastTexts()).toContain('이 폴더는 쓸 수 없어요이 폴더에 쓸 수 없어요: Permission denied'));
    expect(screen.getByTestId('storage-path')).toHaveTextContent('/home/u/OneDrive/docs');

    api.setStorageDir.mockResolvedValueOnce({ path: '/home/u/Velmora', isDefault: true, cloud: false });
    await userEvent.click(screen.getByRole('button', { name: '기본으로' }));
    expect(api.setStorageDir).toHaveBeenLastCalledWith(null);
    await waitFor(() => expect(screen.getByTestId('storage-path')).toHaveTextContent('/home/u/Velmora'));

    api.openPath.mockRejectedValueOnce(new CommandError('열 수 없음'));
    await userEvent.click(screen.getByRole('button', { name: '폴더 열기' }));
    expect(api.openPath).toHaveBeenCalledWith('/home/u/Velmora');
    await waitFor(() => expect(toastTexts()).toContain('폴더를 열지 못했어요열 수 없음'));
  });

  it('switches CPU-only in a GPU build, then reloads the facts and the model list', async () => {
    api.getSystemInfo.mockResolvedValue(system({ gpu_build: true }));
    renderPage();
    const toggle = await screen.findByRole('switch', { name: 'CPU 만 사용' });
    expect(toggle).toHaveAttribute('title', '꺼짐');
    api.setCpuOnly.mockResolvedValue(null);
    api.getSystemInfo.mockResolvedValue(system({ gpu_build: true, cpu_only: true, current_model: null }));
    const refreshCalls = api.refreshModels.mock.calls.length;
    await userEvent.click(toggle);
    expect(api.setCpuOnly).toHaveBeenCalledWith(true);
    await waitFor(() => expect(toastTexts()).toContain('CPU 만 사용합니다모델을 다시 로드하면 적용됩니다.'));
    expect(api.refreshModels.mock.calls.length).toBe(refreshCalls + 1);
    expect(screen.getByRole('switch')).toHaveAttribute('title', '켜짐');
    expect(screen.getByText('모델 미로드')).toBeInTheDocument();
  });

  it('measures with five runs and shows the table and the verdict', async () => {
    renderPage();
    api.runBenchmark.mockResolvedValue({
      kind: 'vision', col_a: '탐지 1장', col_b: '분류 1장', col_c: '초당 처리(탐지)',
      cpu: 'Test CPU', cores: 8, memory_gb: 15.6, runs: 5,
      rows: [
        { device: 'CPU', provider: 'CPU', a_ms: 1234, b_ms: 0, throughput: 0.81, error: null },
        { device: '그래픽카드', provider: '-', a_ms: 0, b_ms: 0, throughput: 0, error: '사용 불가 (CPU 로 동작)' },
      ],
      verdict: '느립니다.',
    });
    await userEvent.click(screen.getByRole('button', { name: '이 PC 성능 측정' }));
    expect(api.runBenchmark).toHaveBeenCalledWith(5);
    const table = await screen.findByRole('table');
    const rows = within(table).getAllByRole('row').map((r) => Array.from(r.children).map((c) => c.textContent));
    expect(rows).toStrictEqual([
      ['장치', '탐지 1장', '분류 1장', '초당 처리(탐지)'],
      ['CPUCPU', '1.23초', '-', '0.8장'],
      ['그래픽카드사용 불가 (CPU 로 동작)', '-', '-', '-'],
    ]);
    expect(screen.getByText('Test CPU · 8스레드 · 메모리 16GB · 각 5회 평균')).toBeInTheDocument();
    expect(screen.getByText('느립니다.')).toBeInTheDocument();
  });

  it('opens the log folder, doing nothing for a null folder', async () => {
    renderPage();
    api.logDir.mockResolvedValueOnce(null);
    await userEvent.click(screen.getByRole('button', { name: '로그 폴더 열기' }));
    expect(api.openPath).not.toHaveBeenCalled();
    api.logDir.mockResolvedValueOnce('/home/u/.local/share/com.corlane.velmora.photo/logs');
    api.openPath.mockResolvedValueOnce(null);
    await userEvent.click(screen.getByRole('button', { name: '로그 폴더 열기' }));
    await waitFor(() => expect(api.openPath).toHaveBeenCalledWith('/home/u/.local/share/com.corlane.velmora.photo/logs'));
  });

  it('switches the theme at once and marks the chosen button', async () => {
    renderPage();
    await userEvent.click(screen.getByRole('button', { name: '어둡게' }));
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(localStorage.getItem('velmora-theme')).toBe('dark');
    await userEvent.click(screen.getByRole('button', { name: '밝게' }));
    expect(document.documentElement.dataset.theme).toBe('light');
  });
});
