import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api, resetApi } from '../../test/fakeApiModule';
import { model } from '../../test/models';
import { applyTheme, readTheme, setTheme } from '../../lib/theme';
import { App } from '../App';

const { fakeApiModule } = await vi.hoisted(() => import('../../test/fakeApiModule'));
vi.mock('../../lib/api/system', fakeApiModule);
vi.mock('../../lib/api/models', fakeApiModule);
vi.mock('../../lib/api/history', fakeApiModule);
vi.mock('../../lib/api/ledger', fakeApiModule);
vi.mock('../../lib/api/photo', fakeApiModule);
vi.mock('../../lib/api/pdf', fakeApiModule);
vi.mock('../../lib/events/listen', () => import('../../test/fakeEventsModule'));

beforeEach(() => {
  resetApi();
  api.watchStatus.mockResolvedValue(null);
  api.refreshModels.mockResolvedValue([model('yolox_s', { name: 'YOLOX-S' })]);
  api.autoPrepare.mockResolvedValue({ model_id: 'yolox_s', db_path: 'C:\\Users\\u\\장부.db', done: [], errors: [] });
  api.storageInfo.mockResolvedValue({ path: '/home/u/Velmora', isDefault: true, cloud: false });
  api.ourBizNo.mockResolvedValue('');
  api.getSystemInfo.mockReturnValue(new Promise(() => undefined));
});

async function renderApp() {
  render(<App />);
  await act(async () => undefined);
}

describe('frame of the photo edition', () => {
  it('starts on the photo page with exactly its navigation entries and every status row', async () => {
    await renderApp();
    const nav = screen.getByRole('navigation', { name: '페이지' });
    const entries = within(nav).getAllByRole('button').map((b) => b.textContent);
    expect(entries).toStrictEqual(['사진 규격 맞춤스마트스토어·배달앱·인스타 일괄', '시스템환경']);
    expect(within(nav).getByRole('button', { current: 'page' })).toHaveTextContent('사진 규격 맞춤');
    expect(screen.getByLabelText('위치')).toHaveTextContent('Velmora/사진 규격 맞춤');
    expect(screen.getByRole('img', { name: 'Velmora Photo' })).toHaveAttribute('src', '/brand/photo.svg');
    expect(screen.getByText('상품·메뉴 사진 규격 맞춤')).toBeInTheDocument();

    const status = screen.getByTestId('status-panel');
    expect(status).toHaveTextContent('READY');
    expect(status).toHaveTextContent('YOLOX-S');
    expect(status).toHaveTextContent('OPEN');
    expect(status).toHaveTextContent('장부.db');
    expect(status).not.toHaveTextContent('C:\\');
    expect(status).toHaveTextContent('오프라인 · 외부 전송 0 바이트');
    expect(screen.getByRole('button', { name: '로드됨' })).toBeInTheDocument();
  });

  it('keeps the photo page while settings is shown, and creates settings anew on each visit', async () => {
    await renderApp();
    const photo = document.querySelector('[data-page="photo"]');
    expect(photo).not.toBeNull();
    await userEvent.click(screen.getByRole('button', { name: /시스템/ }));
    expect(document.querySelector('[data-page="photo"]')).toBe(photo);
    expect(photo).not.toBeVisible();
    expect(screen.getByRole('heading', { name: '시스템' })).toBeInTheDocument();
    expect(api.storageInfo).toHaveBeenCalledTimes(1);

    await userEvent.click(screen.getByRole('button', { name: /사진 규격 맞춤/ }));
    expect(photo).toBeVisible();
    expect(screen.queryByRole('heading', { name: '시스템' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: /시스템/ }));
    expect(api.storageInfo).toHaveBeenCalledTimes(2);
  });

  it('falls back to the general logo when the edition logo fails', async () => {
    await renderApp();
    const logo = screen.getByRole('img', { name: 'Velmora Photo' });
    logo.dispatchEvent(new Event('error'));
    expect(logo).toHaveAttribute('src', '/logo.svg');
  });
});

describe('theme', () => {
  it('is dark only for exactly "dark"', () => {
    for (const [stored, theme] of [['dark', 'dark'], ['Dark', 'light'], ['', 'light'], [null, 'light']] as const) {
      if (stored === null) localStorage.removeItem('velmora-theme');
      else localStorage.setItem('velmora-theme', stored);
      expect(readTheme()).toBe(theme);
    }
  });

  it('stores and applies a chosen theme', () => {
    setTheme('dark');
    expect(localStorage.getItem('velmora-theme')).toBe('dark');
    expect(document.documentElement.dataset.theme).toBe('dark');
    localStorage.setItem('velmora-theme', 'x');
    applyTheme();
    expect(document.documentElement.dataset.theme).toBe('light');
  });
});
