import { act, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api, resetApi } from '../../test/fakeApiModule';
import { App } from '../App';

const { fakeApiModule } = await vi.hoisted(() => import('../../test/fakeApiModule'));
vi.mock('../../lib/api/system', fakeApiModule);
vi.mock('../../lib/api/models', fakeApiModule);
vi.mock('../../lib/api/history', fakeApiModule);
vi.mock('../../lib/api/ledger', fakeApiModule);
vi.mock('../../lib/api/photo', fakeApiModule);
vi.mock('../../lib/api/pdf', fakeApiModule);
vi.mock('../../lib/api/ready', fakeApiModule);
vi.mock('../../lib/api/ipcam', fakeApiModule);
vi.mock('../../lib/api/batch', fakeApiModule);
vi.mock('../../lib/events/listen', () => import('../../test/fakeEventsModule'));

// The frame as another edition's build would show it.
const edition = vi.hoisted(() => ({ id: 'ready' }));
vi.mock('../../lib/edition', async () => (await import('../../test/editionModule')).editionModule(() => edition.id));

beforeEach(() => {
  resetApi();
  api.watchStatus.mockResolvedValue(null);
  api.refreshModels.mockResolvedValue([]);
  api.autoPrepare.mockResolvedValue({ model_id: null, db_path: null, done: [], errors: [] });
  api.readyDefaultOut.mockResolvedValue('/home/u/Velmora/AI_데이터');
  // The CCTV page is kept in the full edition and asks for its cameras at once.
  api.ipcamAddonStatus.mockResolvedValue({ installed: true, ffmpeg_path: '/usr/bin/ffmpeg', addon_dir: '/a' });
  api.ipcamList.mockResolvedValue([]);
  api.ipcamRunning.mockResolvedValue([]);
  // The batch page is kept too and lists the stopped jobs at once.
  api.batchPending.mockResolvedValue([]);
});

async function renderFor(id: string) {
  edition.id = id;
  render(<App />);
  await act(async () => undefined);
}

describe('frame of other editions', () => {
  it('ready: no engine row, no model picker and no DB row (nothing there opens one), but the offline note and the start requests', async () => {
    await renderFor('ready');
    const status = screen.getByTestId('status-panel');
    expect(status).not.toHaveTextContent('엔진');
    expect(status).not.toHaveTextContent('DB');
    expect(status).not.toHaveTextContent('이력 화면에서 연결');
    expect(status).toHaveTextContent('오프라인 · 외부 전송 0 바이트');
    expect(screen.queryByRole('button', { name: /모델 선택/ })).toBeNull();
    expect(api.refreshModels).toHaveBeenCalledTimes(1);
    expect(api.autoPrepare).toHaveBeenCalledTimes(1);
    expect(api.readyDefaultOut).toHaveBeenCalledTimes(1);  // the page's own
    expect(screen.getByLabelText('위치')).toHaveTextContent('한글 AI 변환');
  });

  it('full: the navigation in display order, starting on the workspace', async () => {
    await renderFor('full');
    const nav = screen.getByRole('navigation', { name: '페이지' });
    const labels = within(nav)
      .getAllByRole('button')
      .map((b) => b.querySelector('span > span')?.textContent);
    expect(labels).toStrictEqual(['작업 공간', '실시간 카메라', 'CCTV · IP 카메라', '배치 처리', '장부', '처리 이력', '모델 관리', '시스템']);
    expect(within(nav).getByRole('button', { current: 'page' })).toHaveTextContent('작업 공간');
    expect(document.querySelectorAll('section[data-page]')).toHaveLength(4);
  });
});
