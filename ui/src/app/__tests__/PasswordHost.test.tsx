import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { api, resetApi } from '../../test/fakeApiModule';
import { errorText } from '../../lib/errors';
import { CommandError } from '../../lib/ipc/invoke';
import { askPdfPassword, withPdfPassword } from '../../lib/store/pdfPassword';
import { PasswordHost } from '../PasswordHost';

const { fakeApiModule } = await vi.hoisted(() => import('../../test/fakeApiModule'));
vi.mock('../../lib/api/pdf', fakeApiModule);

const ASK = '[PDF_PASSWORD]암호가 걸린 PDF 입니다. 암호를 입력하세요.';
const WRONG = '[PDF_PASSWORD]암호가 틀렸습니다. 다시 입력하세요.';

beforeEach(() => {
  resetApi();
  api.pdfSetPassword.mockResolvedValue(null);
});

describe('withPdfPassword', () => {
  it('asks, retries with the red line after a wrong password, and succeeds with the right one', async () => {
    render(<PasswordHost />);
    const open = vi
      .fn<() => Promise<string>>()
      .mockRejectedValueOnce(new CommandError(ASK))
      .mockRejectedValueOnce(new CommandError(WRONG))
      .mockResolvedValueOnce('opened');
    const result = withPdfPassword('C:\\docs\\secret.pdf', open);

    const dialog = await screen.findByRole('dialog', { name: 'PDF 암호' });
    expect(dialog).toHaveTextContent('secret.pdf 은(는) 암호가 걸려 있습니다.');
    expect(screen.queryByText('암호가 틀렸습니다. 다시 입력하세요.')).toBeNull();
    expect(screen.getByRole('button', { name: '열기' })).toBeDisabled();
    await userEvent.type(screen.getByPlaceholderText('암호'), 'wrong{Enter}');

    expect(await screen.findByText('암호가 틀렸습니다. 다시 입력하세요.')).toBeInTheDocument();
    expect(screen.getByPlaceholderText('암호')).toHaveValue('');
    await userEvent.type(screen.getByPlaceholderText('암호'), 'right');
    await userEvent.click(screen.getByRole('button', { name: '열기' }));

    await expect(result).resolves.toBe('opened');
    expect(api.pdfSetPassword.mock.calls).toStrictEqual([
      ['C:\\docs\\secret.pdf', 'wrong'],
      ['C:\\docs\\secret.pdf', 'right'],
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('fails with the caught error on cancel, shown without the marker', async () => {
    render(<PasswordHost />);
    const result = withPdfPassword('/a.pdf', () => Promise.reject(new CommandError(ASK))).catch((e: unknown) => e);
    await userEvent.click(await screen.findByRole('button', { name: '취소' }));
    const error = await result;
    expect(errorText(error)).toBe('암호가 걸린 PDF 입니다. 암호를 입력하세요.');
    expect(api.pdfSetPassword).not.toHaveBeenCalled();
  });

  it('cancels when the overlay outside the panel is pressed, not when the panel is', async () => {
    render(<PasswordHost />);
    let answer: Promise<string | null> = Promise.resolve('');
    act(() => {
      answer = askPdfPassword('/a.pdf', false);
    });
    await userEvent.click(await screen.findByRole('dialog'));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await userEvent.click(screen.getByTestId('pdf-password-overlay'));
    await expect(answer).resolves.toBeNull();
  });

  it('fails at once, without a prompt, on an error without the marker', async () => {
    render(<PasswordHost />);
    await expect(
      withPdfPassword('/a.pdf', () => Promise.reject(new CommandError('PDF 파일이 손상되었거나 PDF 형식이 아닙니다.'))),
    ).rejects.toThrow('PDF 파일이 손상되었거나');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('answers null when no prompt is mounted, and a newer request cancels an earlier one', async () => {
    await expect(askPdfPassword('/a.pdf', false)).resolves.toBeNull();
    render(<PasswordHost />);
    let first: Promise<string | null> = Promise.resolve('');
    act(() => {
      first = askPdfPassword('/first.pdf', false);
    });
    await screen.findByText('first.pdf');
    let second: Promise<string | null> = Promise.resolve('');
    act(() => {
      second = askPdfPassword('/second.pdf', true);
    });
    await expect(first).resolves.toBeNull();
    await waitFor(() => expect(screen.getByText('second.pdf')).toBeInTheDocument());
    await userEvent.type(screen.getByPlaceholderText('암호'), 'pw{Enter}');
    await expect(second).resolves.toBe('pw');
  });
});
