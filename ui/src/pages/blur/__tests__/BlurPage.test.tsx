import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BLUR_PROGRESS_EVENT, type Photo } from '../../../lib/api/blur';
import { DRAG_DROP_EVENT } from '../../../lib/events/dragDrop';
import { api, resetApi } from '../../../test/fakeApiModule';
import { emit } from '../../../test/fakeEventsModule';
import { renderInApp } from '../../../test/renderInApp';
import { BlurPage } from '../BlurPage';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/blur', fakeApiModule);
vi.mock('../../../lib/api/system', fakeApiModule);
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));
vi.mock('../../../lib/api/pickers', () => ({ pickMedia: vi.fn() }));

const scanned = (path: string, spots = 2): Photo => ({
  path,
  name: path.split('/').pop() ?? '',
  width: 400,
  height: 300,
  spots: Array.from({ length: spots }, (_, i) => ({ kind: 'face', x1: 0.1 * i, y1: 0.1, x2: 0.1 * i + 0.05, y2: 0.2, on: true })),
});

const toastTexts = () => screen.queryAllByRole('status').map((t) => t.textContent ?? '');
const flush = () => act(async () => undefined);

async function drop(paths: string[]) {
  await act(async () => emit(DRAG_DROP_EVENT, { type: 'drop', paths, position: null, folders: [] }));
  await flush();
}

const defaults = { faces: true, plates: true, people: false, keepAudio: false };

beforeEach(() => {
  resetApi();
  localStorage.clear();
  api.refreshModels.mockResolvedValue([]);
  api.autoPrepare.mockResolvedValue({ model_id: null, db_path: null, done: [], errors: [] });
  api.watchStatus.mockResolvedValue(null);
  api.readImageAsDataUrl.mockResolvedValue('data:image/jpeg;base64,AA');
  api.blurScan.mockImplementation((path: string) => Promise.resolve(scanned(path)));
  api.blurSave.mockImplementation((photo: Photo) => Promise.resolve(`/s/모자이크/${photo.name}`));
  api.blurVideoStart.mockResolvedValue('/s/모자이크/v_모자이크.mp4');
  api.blurModels.mockResolvedValue({ faces: true });
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('mosaic page', () => {
  it('refuses files that are neither photos nor videos', async () => {
    renderInApp(<BlurPage />);
    await drop(['/p/a.gif', '/p/b.tiff']);
    expect(toastTexts()).toStrictEqual(['사진(JPG·PNG)이나 동영상(MP4)을 넣어 주세요']);
    expect(api.blurScan).not.toHaveBeenCalled();
  });

  it('scans added photos one after another, sums what it found and names the videos to start', async () => {
    renderInApp(<BlurPage />);
    await drop(['/p/a.jpg', '/p/v.MP4', '/p/b.png', '/p/c.gif']);
    expect(api.blurScan.mock.calls.map((c) => c[0])).toStrictEqual(['/p/a.jpg', '/p/b.png']);
    expect(api.blurScan).toHaveBeenCalledWith('/p/a.jpg', defaults);
    expect(toastTexts()).toContain('사진에서 4곳을 찾았어요 · 영상 1개는 [모자이크 시작] 을 눌러 주세요');
    expect(screen.getByText('영상 · 시작 전')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '모두 저장 (3)' })).toBeEnabled();

    // The same photo again: a new item, scanned again, in place of the old one.
    await drop(['/p/a.jpg']);
    expect(api.blurScan).toHaveBeenCalledTimes(3);
    expect(screen.getAllByText('a.jpg')).toHaveLength(1);
  });

  it('saves every ready photo and restarts stopped videos with "모두 저장"', async () => {
    renderInApp(<BlurPage />);
    await drop(['/p/a.jpg', '/p/b.jpg', '/p/v.mp4']);
    fireEvent.click(screen.getByText('v.mp4'));
    fireEvent.click(screen.getByRole('button', { name: '모자이크 시작' }));
    await flush();
    const id = api.blurVideoStart.mock.calls[0]?.[0] ?? '';
    await act(async () => emit(BLUR_PROGRESS_EVENT, { id, state: 'stopped', done: 0, total: 0, out: null, error: null }));
    expect(screen.getByText('멈춤')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: '모두 저장 (3)' }));
    await flush();
    expect(api.blurSave).toHaveBeenCalledTimes(2);
    expect(api.blurVideoStart).toHaveBeenCalledTimes(2);
    expect(toastTexts()).toContain('사진 2장을 저장했어요저장 폴더 > 모자이크 에 "이름_모자이크" 로');
  });

  it('asks before "새로 시작" throws away photos not saved or videos not made, and not once all are saved', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    renderInApp(<BlurPage />);
    await drop(['/p/a.jpg', '/p/v.mp4']);
    fireEvent.click(screen.getByRole('button', { name: '새로 시작' }));
    expect(confirm).toHaveBeenCalledWith('저장하지 않은 파일이 2개 있어요. 모두 비우고 처음부터 할까요?');
    expect(screen.getByText('v.mp4')).toBeInTheDocument();

    fireEvent.click(screen.getAllByRole('button', { name: '목록에서 빼기' })[1] as HTMLElement);
    fireEvent.click(screen.getByRole('button', { name: '모두 저장 (1)' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '새로 시작' }));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(screen.getByText('여기에 사진이나 동영상을 끌어 놓으세요')).toBeInTheDocument();
  });

  it('shows no photo toast when "모두 저장" only starts videos', async () => {
    renderInApp(<BlurPage />);
    await drop(['/p/v.mp4']);
    const before = toastTexts().length;
    fireEvent.click(screen.getByRole('button', { name: '모두 저장 (1)' }));
    await flush();
    expect(api.blurVideoStart).toHaveBeenCalledTimes(1);
    expect(toastTexts()).toHaveLength(before);
  });

  it('follows a video\'s progress to each end and ignores other jobs', async () => {
    renderInApp(<BlurPage />);
    await drop(['/p/v.mp4']);
    const start = async () => {
      fireEvent.click(screen.getByRole('button', { name: /모자이크 시작|다시 만들기/ }));
      await flush();
      return api.blurVideoStart.mock.lastCall?.[0] ?? '';
    };
    const progress = (id: string, state: string, more: object = {}) =>
      act(async () => emit(BLUR_PROGRESS_EVENT, { id, state, done: 0, total: 0, out: null, error: null, ...more }));

    let id = await start();
    expect(screen.getByText('0 / … 프레임')).toBeInTheDocument();
    await progress(id, 'running', { done: 30, total: 120 });
    expect(screen.getByText('30 / 120 프레임')).toBeInTheDocument();
    expect(screen.getByText('만드는 중 25%')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '목록에서 빼기' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '새로 시작' })).toBeDisabled();
    await progress('other', 'done', { out: '/x.mp4' });
    expect(screen.getByText('만드는 중 25%')).toBeInTheDocument();
    await progress(id, 'done', { out: '/s/모자이크/v_모자이크.mp4' });
    expect(toastTexts()).toContain('모자이크 영상을 저장했어요/s/모자이크/v_모자이크.mp4');
    expect(screen.getByText('저장했어요 · v_모자이크.mp4')).toBeInTheDocument();

    id = await start();
    await progress(id, 'error');
    expect(screen.getByText('실패: 실패')).toBeInTheDocument();
    expect(toastTexts()).toContain('영상을 만들지 못했어요실패');
  });

  it('toggles, draws and deletes spots, and saves what is on', async () => {
    renderInApp(<BlurPage />);
    await drop(['/p/a.jpg']);
    await flush();
    const picture = screen.getByTestId('blur-picture');
    vi.spyOn(picture, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 400, height: 300 } as DOMRect);
    fireEvent.click(screen.getAllByTitle('얼굴 — 눌러서 가리지 않기')[0] as HTMLElement);
    expect(screen.getByText('가릴 곳 1')).toBeInTheDocument();

    fireEvent.pointerDown(picture, { clientX: 200, clientY: 150 });
    fireEvent.pointerMove(picture, { clientX: 201, clientY: 250 });
    fireEvent.pointerUp(picture);
    expect(screen.getByText('가릴 곳 1')).toBeInTheDocument();  // 0.0025 wide: nothing added
    fireEvent.pointerDown(picture, { clientX: 300, clientY: 250 });
    fireEvent.pointerMove(picture, { clientX: 200, clientY: 150 });
    fireEvent.pointerUp(picture);
    expect(screen.getByText('가릴 곳 2')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: '모자이크 사진 저장' }));
    await flush();
    const sent = api.blurSave.mock.calls[0]?.[0];
    expect(sent?.spots.map((s) => [s.kind, s.on])).toStrictEqual([['face', false], ['face', true], ['manual', true]]);
    expect(sent?.spots[2]).toMatchObject({ x1: 0.5, y1: 0.5, x2: 0.75, y2: 250 / 300 });
    expect(toastTexts()).toContain('모자이크 사진을 저장했어요/s/모자이크/a.jpg');
    expect(screen.getByRole('button', { name: '저장됨 — 다시 저장' })).toBeInTheDocument();

    // An edit after saving makes the photo ready to save again.
    fireEvent.click(screen.getByRole('button', { name: '지우기' }));
    expect(screen.getByRole('button', { name: '모자이크 사진 저장' })).toBeInTheDocument();
    expect(screen.getByText('가릴 곳 1')).toBeInTheDocument();
  });

  it('finds again with new options keeping drawn boxes, asking before switched-off spots come back, and keeps an unchanged save', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    renderInApp(<BlurPage />);
    await drop(['/p/a.jpg', '/p/b.jpg']);
    // b.jpg: saved as found.
    fireEvent.click(screen.getByText('b.jpg'));
    fireEvent.click(screen.getByRole('button', { name: '모자이크 사진 저장' }));
    await flush();
    // a.jpg: a box drawn, one face switched off, saved.
    fireEvent.click(screen.getByText('a.jpg'));
    await flush();
    const picture = screen.getByTestId('blur-picture');
    vi.spyOn(picture, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 400, height: 300 } as DOMRect);
    fireEvent.pointerDown(picture, { clientX: 200, clientY: 150 });
    fireEvent.pointerMove(picture, { clientX: 300, clientY: 250 });
    fireEvent.pointerUp(picture);
    fireEvent.click(screen.getAllByTitle('얼굴 — 눌러서 가리지 않기')[0] as HTMLElement);
    fireEvent.click(screen.getByRole('button', { name: '모자이크 사진 저장' }));
    await flush();
    expect(screen.getAllByText('저장됨')).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: '이 설정으로 다시 찾기' }));
    await flush();
    expect(confirm).toHaveBeenCalledWith('꺼 둔 곳 1개가 다시 켜져요. 이 설정으로 다시 찾을까요?');
    expect(api.blurScan).toHaveBeenCalledTimes(2);
    expect(screen.getByText('가릴 곳 2')).toBeInTheDocument();

    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByRole('button', { name: '이 설정으로 다시 찾기' }));
    await flush();
    expect(api.blurScan).toHaveBeenCalledTimes(4);
    // a.jpg: both faces on again and the drawn box still there, so it is to be saved again.
    expect(screen.getByText('가릴 곳 3')).toBeInTheDocument();
    expect(screen.getByText('직접 가림')).toBeInTheDocument();
    expect(screen.getByText('3곳 · 저장 전')).toBeInTheDocument();
    // b.jpg found the same: still saved.
    expect(screen.getAllByText('저장됨')).toHaveLength(1);
    fireEvent.click(screen.getByText('b.jpg'));
    expect(screen.getByRole('button', { name: '저장됨 — 다시 저장' })).toBeInTheDocument();
  });

  it('stores the options on change and sends those of the moment', async () => {
    localStorage.setItem(
      'velmora.blur.options',
      '{"faces":false,"plates":true,"people":true,"keepAudio":false,"facesChosen":true}',
    );
    renderInApp(<BlurPage />);
    expect(screen.getByRole('checkbox', { name: '얼굴' })).not.toBeChecked();
    fireEvent.click(screen.getByRole('checkbox', { name: '영상 소리 남기기' }));
    expect(JSON.parse(localStorage.getItem('velmora.blur.options') ?? 'null')).toStrictEqual({
      faces: false,
      plates: true,
      people: true,
      keepAudio: true,
      facesChosen: true,
    });
    await drop(['/p/a.jpg', '/p/v.mp4']);
    expect(api.blurScan).toHaveBeenLastCalledWith('/p/a.jpg', { faces: false, plates: true, people: true, keepAudio: true });
    fireEvent.click(screen.getAllByRole('checkbox', { name: '얼굴' })[0] as HTMLElement);  // the options bar's
    fireEvent.click(screen.getByRole('button', { name: '이 설정으로 다시 찾기' }));
    await flush();
    expect(api.blurScan).toHaveBeenLastCalledWith('/p/a.jpg', { faces: true, plates: true, people: true, keepAudio: true });
  });

  it('shows faces off and says why while the face model is missing, and on again once it is installed', async () => {
    api.blurModels.mockResolvedValue({ faces: false });
    const first = renderInApp(<BlurPage />);
    await flush();
    const faces = screen.getByRole('checkbox', { name: '얼굴' });
    expect(faces).not.toBeChecked();
    expect(faces).toBeDisabled();
    expect(screen.getByText(/얼굴 찾기 모델이 없어 '얼굴' 을 꺼 두었어요/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('checkbox', { name: '사람 전체' }));
    await drop(['/p/a.jpg']);
    expect(api.blurScan).toHaveBeenLastCalledWith('/p/a.jpg', { ...defaults, faces: false, people: true });
    first.unmount();

    // The model installed: faces are on again, the other choice kept.
    api.blurModels.mockResolvedValue({ faces: true });
    renderInApp(<BlurPage />);
    await flush();
    expect(screen.getByRole('checkbox', { name: '얼굴' })).toBeChecked();
    expect(screen.getByRole('checkbox', { name: '사람 전체' })).toBeChecked();
    expect(screen.queryByText(/얼굴 찾기 모델이 없어/)).not.toBeInTheDocument();
  });

  it('never announces finds for photos whose scan failed', async () => {
    api.blurScan.mockImplementation((path: string) =>
      path.endsWith('bad.jpg') ? Promise.reject(new Error('모델 로드 실패')) : Promise.resolve(scanned(path)),
    );
    renderInApp(<BlurPage />);
    await drop(['/p/bad.jpg']);
    expect(toastTexts()).toStrictEqual(['사진 1장을 찾지 못했어요 (목록에서 까닭을 보세요)']);
    await drop(['/p/a.jpg', '/p/bad.jpg']);
    expect(toastTexts()).toContain('사진에서 2곳을 찾았어요 · 사진 1장을 찾지 못했어요 (목록에서 까닭을 보세요)');
  });

  it('saves with the options shown: a kind unticked since the scan is left out, one ticked since is refused', async () => {
    api.blurScan.mockImplementation((path: string) =>
      Promise.resolve({ ...scanned(path, 1), spots: [...scanned(path, 1).spots, { kind: 'plate', x1: 0.5, y1: 0.5, x2: 0.6, y2: 0.55, on: true }] }),
    );
    renderInApp(<BlurPage />);
    await drop(['/p/a.jpg']);
    fireEvent.click(screen.getAllByRole('checkbox', { name: '얼굴' })[0] as HTMLElement);
    fireEvent.click(screen.getByRole('button', { name: '모자이크 사진 저장' }));
    await flush();
    expect(api.blurSave.mock.calls[0]?.[0].spots.map((s) => s.kind)).toStrictEqual(['plate']);

    fireEvent.click(screen.getByRole('checkbox', { name: '사람 전체' }));
    fireEvent.click(screen.getByRole('button', { name: '저장됨 — 다시 저장' }));
    await flush();
    expect(api.blurSave).toHaveBeenCalledTimes(1);
    expect(toastTexts()).toContain(
      "저장하지 못했어요'사람 전체' 을(를) 켠 뒤 아직 찾지 않았어요. [이 설정으로 다시 찾기] 를 누른 뒤 저장해 주세요.",
    );
  });
});
