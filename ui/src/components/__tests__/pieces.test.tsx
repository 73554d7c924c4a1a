import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Save } from 'lucide-react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from '../Button';
import { ProgressBar } from '../ProgressBar';
import { StatusDot } from '../StatusDot';

describe('Button', () => {
  it('ignores clicks while loading even when not disabled, and shows a spinner in place of its icon', async () => {
    const onClick = vi.fn();
    const { rerender } = render(
      <Button icon={Save} loading onClick={onClick}>
        저장
      </Button>,
    );
    const button = screen.getByRole('button', { name: '저장' });
    expect(button).toBeDisabled();
    expect(screen.getByTestId('button-spinner')).toBeInTheDocument();
    await userEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();

    rerender(
      <Button icon={Save} onClick={onClick}>
        저장
      </Button>,
    );
    expect(screen.queryByTestId('button-spinner')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: '저장' }));
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe('ProgressBar', () => {
  it.each([
    [1.7, '100%'],
    [-0.2, '0%'],
    [0.25, '25%'],
  ])('fills %s as %s', (value, width) => {
    const { container } = render(<ProgressBar value={value} />);
    const fill = container.querySelector('[role=progressbar] > div');
    expect(fill).toHaveStyle({ width });
  });
});

describe('StatusDot', () => {
  it('pulses only when on and asked to', () => {
    const { rerender } = render(<StatusDot on pulse />);
    expect(screen.getByTestId('status-pulse')).toBeInTheDocument();
    rerender(<StatusDot on={false} pulse />);
    expect(screen.queryByTestId('status-pulse')).toBeNull();
  });
});
