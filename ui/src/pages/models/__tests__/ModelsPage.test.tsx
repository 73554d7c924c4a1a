import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Header } from '../../../app/Header';
import type { ModelInfo } from '../../../lib/api/models';
import { editionTable, pickEdition } from '../../../lib/edition';
import { AppProvider } from '../../../lib/store/AppProvider';
import { api, resetApi } from '../../../test/fakeApiModule';
import { deferred, model } from '../../../test/models';
import { ModelsPage } from '../ModelsPage';

const { fakeApiModule } = await vi.hoisted(() => import('../../../test/fakeApiModule'));
vi.mock('../../../lib/api/models', fakeApiModule);
vi.mock('../../../lib/api/ledger', fakeApiModule);
vi.mock('../../../lib/api/history', fakeApiModule);
vi.mock('../../../lib/events/listen', () => import('../../../test/fakeEventsModule'));

beforeEach(() => {
  resetApi();
  api.watchStatus.mockResolvedValue(null);
  api.autoPrepare.mockResolvedValue({ model_id: null, db_path: null, done: [], errors: [] });
});

// The full edition lists every category, so the frame's filter keeps every test entry.
const full = pickEdition(editionTable, 'full');

// The page as the frame shows it: inside the store, under the header with its model picker.
async function renderPage(models: ModelInfo[], loadedId: string | null = null) {
  api.refreshModels.mockResolvedValue(models);
  api.autoPrepare.mockResolvedValue({ model_id: loadedId, db_path: null, done: [], errors: [] });
  render(
    <AppProvider edition={full}>
      <Header />
      <ModelsPage />
    </AppProvider>,
  );
  await act(async () => undefined);
}

const card = (name: string) => screen.getByRole('article', { name });

describe('models page', () => {
  it('counts entries with missing files in the warning, with the download command', async () => {
    await renderPage([
      model('a', { files_ready: false, missing_files: ['a.onnx', 'a_det.onnx', 'a.txt'] }),
      model('b', { files_ready: false, missing_files: ['b.onnx'] }),
      model('c'),
    ]);
    const warning = screen.getByRole('alert');
    expect(warning).toHaveTextContent('모델 파일 2개가 없습니다');
    expect(warning).toHaveTextContent('프로젝트 루트에서 아래 명령으로 공식 모델을 내려받으세요.');
    expect(within(warning).getByText('bash scripts/download_models.sh')).toBeInTheDocument();
  });

  it.each([
    ['all ready', [model('a'), model('b')], 2],
    ['an empty list', [], 0],
  ])('%s: no warning box', async (_, models, cards) => {
    await renderPage(models);
    expect(screen.getByRole('heading', { name: '모델 관리' })).toBeInTheDocument();
    expect(screen.getByText('models/ 폴더의 YAML 메타데이터로 정의된 ONNX 모델입니다.')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByTestId('model-grid').children).toHaveLength(cards);
  });

  it('shows each card in list order with its facts and sizes', async () => {
    await renderPage([
      model('small', { file_size_bytes: 1023, input_width: 224, input_height: 224, input_channels: 3 }),
      model('mid', { file_size_bytes: 1536, category: 'classification' }),
      model('big', { file_size_bytes: 1_048_576, category: 'segmentation' }),
    ]);
    const names = screen.getAllByRole('article').map((a) => a.getAttribute('aria-label'));
    expect(names).toStrictEqual(['small 모델', 'mid 모델', 'big 모델']);
    const small = card('small 모델');
    expect(small).toHaveTextContent('준비됨');
    expect(small).toHaveTextContent('small 설명');
    expect(small).toHaveTextContent('객체 탐지');
    expect(within(small).getByText('224×224×3')).toBeInTheDocument();
    expect(within(small).getByText('1023 B')).toBeInTheDocument();
    expect(within(small).getByText('small · small.onnx')).toBeInTheDocument();
    expect(within(card('mid 모델')).getByText('2 KB')).toBeInTheDocument();
    expect(card('mid 모델')).toHaveTextContent('분류');
    expect(within(card('big 모델')).getByText('1.0 MB')).toBeInTheDocument();
    expect(card('big 모델')).toHaveTextContent('세그멘테이션');
  });

  it('a card with missing files shows no size, the missing line and a disabled load button', async () => {
    await renderPage([model('gone', { files_ready: false, missing_files: ['gone.onnx', 'gone.txt'], file_size_bytes: 1536 })]);
    const gone = card('gone 모델');
    expect(gone).toHaveTextContent('파일 없음');
    expect(gone).not.toHaveTextContent('2 KB');
    expect(gone).toHaveTextContent('누락: gone.onnx, gone.txt');
    expect(within(gone).getByRole('button', { name: '이 모델 로드' })).toBeDisabled();
  });

  it('loads from a card: every button spins while loading, then the ring, the label and the picker follow', async () => {
    await renderPage([model('a'), model('b')], 'a');
    expect(within(card('a 모델')).getByRole('button', { name: '현재 로드됨' })).toBeDisabled();
    expect(card('a 모델')).toHaveAttribute('data-loaded', 'true');

    const reply = deferred<ModelInfo>();
    api.loadModel.mockReturnValue(reply.promise);
    await userEvent.click(within(card('b 모델')).getByRole('button', { name: '이 모델 로드' }));
    expect(api.loadModel).toHaveBeenCalledWith('b');
    for (const article of screen.getAllByRole('article')) {
      const button = within(article).getByRole('button');
      expect(button).toBeDisabled();
      expect(within(button).getByTestId('button-spinner')).toBeInTheDocument();
    }

    await act(async () => reply.resolve(model('b')));
    expect(within(card('b 모델')).getByRole('button', { name: '현재 로드됨' })).toBeDisabled();
    expect(card('b 모델')).toHaveAttribute('data-loaded', 'true');
    expect(within(card('a 모델')).getByRole('button', { name: '이 모델 로드' })).toBeEnabled();
    expect(card('a 모델')).not.toHaveAttribute('data-loaded');
    expect(screen.getByRole('button', { name: /b 모델/, expanded: false })).toHaveTextContent('LOADED');
  });

  it('새로고침 asks the frame to refresh the list', async () => {
    await renderPage([model('a')]);
    api.refreshModels.mockResolvedValue([model('a'), model('new')]);
    await userEvent.click(screen.getByRole('button', { name: '새로고침' }));
    expect(api.refreshModels).toHaveBeenCalledTimes(2);
    expect(card('new 모델')).toBeInTheDocument();
  });
});
