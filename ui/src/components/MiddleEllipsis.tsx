import { classNames } from './classNames';

// Characters kept whole at the end: enough for a file or folder name, so the place that matters
// stays readable when a long path is cut in the middle.
const TAIL_CHARS = 24;

interface MiddleEllipsisProps {
  text: string;
  className?: string;
  testId?: string;
}

// One line of text that, when too long, is cut in the middle ("/home/kim/…/사진_최적화"); the whole
// text shows on hover.
export function MiddleEllipsis({ text, className, testId }: MiddleEllipsisProps) {
  const cut = Math.max(0, text.length - TAIL_CHARS);
  return (
    <span className={classNames('flex min-w-0 whitespace-nowrap', className)} title={text} data-testid={testId}>
      <span className="truncate">{text.slice(0, cut)}</span>
      <span className="shrink-0">{text.slice(cut)}</span>
    </span>
  );
}
