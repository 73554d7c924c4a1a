import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { model } from '../../test/models';
import { ModelPicker } from '../ModelPicker';
import { ToastStack } from '../ToastStack';

describe('ModelPicker', () => {
  const props = {
    selectedId: null,
    loadedId: null,
    loadingModel: false,
    onSelect: vi.fn(),
    onLoad: vi.fn(),
  };

  it('shows the empty folder message and a disabled load button with no models', async () => {
    // A loaded model the list does not hold is no loaded selection.
    render(<ModelPicker {...props} models={[]} selectedId="yolox_s" loadedId="yolox_s" />);
    expect(screen.getByRole('button', { name: /모델 선택/ })).toBeInTheDocument();
    expect(screen.queryByText('LOADED')).toBeNull();
    expect(screen.getByRole('button', { name: '로드' })).toBeDisabled();
    await userEvent.click(screen.getByRole('button', { name: /모델 선택/ }));
    expect(screen.getByText('models/ 폴더에 YAML 이 없습니다.')).toBeInTheDocument();
  });

  it('lists models with size or missing files, selects without loading, and closes on an outside press', async () => {
    const onSelect = vi.fn();
    const onLoad = vi.fn();
    render(
      <div>
        <span>outside</span>
        <ModelPicker
          {...props}
          onSelect={onSelect}
          onLoad={onLoad}
          models={[model('yolox_s', { name: 'YOLOX-S', file_size_bytes: 36_000_000 }), model('x', { name: 'X', files_ready: false })]}
          selectedId="yolox_s"
          loadedId="yolox_s"
        />
      </div>,
    );
    expect(screen.getByText('LOADED')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '로드됨' })).toBeDisabled();
    await userEvent.click(screen.getByRole('button', { name: /YOLOX-S/ }));
    const list = screen.getByRole('listbox');
    const first = within(list).getByRole('option', { name: /YOLOX-S/ });
    expect(first).toHaveAttribute('aria-selected', 'true');
    expect(within(first).getByText('● 로드됨')).toBeInTheDocument();
    expect(within(first).getByText('34.3 MB')).toBeInTheDocument();
    expect(within(first).getByText('객체 탐지')).toBeInTheDocument();
    expect(within(list).getByRole('option', { name: /X 모델|^X/ })).toHaveTextContent('파일 없음');
    await userEvent.click(within(list).getByRole('option', { name: /파일 없음/ }));
    expect(onSelect).toHaveBeenCalledWith('x');
    expect(onLoad).not.toHaveBeenCalled();
    expect(screen.queryByRole('listbox')).toBeNull();

    await userEvent.click(screen.getByRole('button', { name: /YOLOX-S/ }));
    await userEvent.click(screen.getByText('outside'));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('keeps the load button off for a model without its files, with the missing list as hover text', () => {
    render(
      <ModelPicker
        {...props}
        models={[model('yolox_s', { files_ready: false, missing_files: ['yolox_s.onnx', 'labels.txt'] })]}
        selectedId="yolox_s"
      />,
    );
    const load = screen.getByRole('button', { name: '로드' });
    expect(load).toBeDisabled();
    expect(load.parentElement).toHaveAttribute('title', '누락: yolox_s.onnx, labels.txt');
  });

  it('loads on press and shows a spinner while loading', async () => {
    const onLoad = vi.fn();
    const { rerender } = render(<ModelPicker {...props} onLoad={onLoad} models={[model('yolox_s')]} selectedId="yolox_s" />);
    await userEvent.click(screen.getByRole('button', { name: '로드' }));
    expect(onLoad).toHaveBeenCalledTimes(1);
    rerender(<ModelPicker {...props} onLoad={onLoad} models={[model('yolox_s')]} selectedId="yolox_s" loadingModel />);
    expect(screen.getByRole('button', { name: '로드' })).toBeDisabled();
    expect(screen.getByTestId('button-spinner')).toBeInTheDocument();
  });
});

describe('ToastStack', () => {
  it('shows a warning triangle for an error about a file, keeps line breaks and closes by id', async () => {
    const onDismiss = vi.fn();
    render(
      <ToastStack
        onDismiss={onDismiss}
        toasts={[
          { id: 1, kind: 'error', title: '모델 로드 실패', desc: '모델 파일이 없습니다: a\n폴더: /m' },
          { id: 2, kind: 'error', title: 'DB 연결 실패', desc: '암호 오류' },
          { id: 3, kind: 'success', title: '복사됨' },
        ]}
      />,
    );
    const [fileError, dbError, done] = screen.getAllByRole('status');
    expect(within(fileError as HTMLElement).getByLabelText('경고')).toBeInTheDocument();
    expect(within(dbError as HTMLElement).getByLabelText('오류')).toBeInTheDocument();
    expect(within(done as HTMLElement).getByLabelText('성공')).toBeInTheDocument();
    expect(screen.getByText(/모델 파일이 없습니다/).textContent).toBe('모델 파일이 없습니다: a\n폴더: /m');
    await userEvent.click(within(dbError as HTMLElement).getByRole('button', { name: '닫기' }));
    expect(onDismiss).toHaveBeenCalledWith(2);
  });
});
