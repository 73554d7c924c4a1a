import { memo, useMemo } from 'react';
import { classNames } from '../../components/classNames';
import { columnCount, columnLetter, columnWidths } from './tableRules';

interface TableGridProps {
  rows: string[][];
  headerBold: boolean;
  onEdit: (row: number, col: number, value: string) => void;
  onDropRow: (row: number) => void;
  onDropColumn: (col: number) => void;
}

interface GridRowProps {
  index: number;
  cells: string[];
  widths: number[];
  bold: boolean;
  onEdit: (row: number, col: number, value: string) => void;
  onDropRow: (row: number) => void;
}

// Rows are blocks rather than table rows so the browser can skip laying out and painting the
// rows out of view: a page may hold hundreds of them, and a keystroke must not redo them all.
const ROW_STYLE = { contentVisibility: 'auto', containIntrinsicSize: 'auto 30px' } as const;
const MARK_COLUMN = 'w-6 shrink-0 text-center';

// One row; an edit elsewhere leaves its cells (the same array) and so skips its repaint.
const GridRow = memo(function GridRow({ index, cells, widths, bold, onEdit, onDropRow }: GridRowProps) {
  return (
    <div role="row" className="flex gap-0.5" style={ROW_STYLE}>
      <div role="cell" className={MARK_COLUMN}>
        <button
          type="button"
          title="이 줄 빼기"
          aria-label={`${index + 1}번 줄 빼기`}
          className="text-slate-500 hover:text-red-400"
          onClick={() => onDropRow(index)}
        >
          ×
        </button>
      </div>
      {widths.map((w, j) => (
        <div role="cell" key={j} className="shrink-0">
          <input
            aria-label={`${columnLetter(j)}${index + 1}`}
            value={cells[j] ?? ''}
            style={{ width: `${w}ch` }}
            className={classNames('rounded bg-ink-800/60 px-1 py-0.5 text-sm', bold && 'font-bold')}
            data-state={bold ? 'header' : undefined}
            onChange={(e) => onEdit(index, j, e.target.value)}
          />
        </div>
      ))}
    </div>
  );
});

// The selected page as editable cells, with a letter and a remove button over every column.
export function TableGrid({ rows, headerBold, onEdit, onDropRow, onDropColumn }: TableGridProps) {
  // Widths change rarely: the list is kept while its content stays, so an edit repaints one row.
  const widthKey = columnWidths(rows, columnCount(rows)).join(' ');
  const stableWidths = useMemo(() => (widthKey === '' ? [] : widthKey.split(' ').map(Number)), [widthKey]);
  return (
    <div className="min-h-0 overflow-auto">
      <div role="table" aria-label="찾은 표" className="flex w-max flex-col gap-0.5">
        <div role="row" className="flex gap-0.5">
          <div role="columnheader" className={MARK_COLUMN} />
          {stableWidths.map((w, j) => (
            // The cells' font size, so a width in characters matches the inputs below.
            <div role="columnheader" key={j} className="shrink-0 text-center text-sm" style={{ width: `${w}ch` }}>
              <span className="text-xs text-slate-400">{columnLetter(j)}</span>
              <button
                type="button"
                title="이 열 빼기"
                aria-label={`${columnLetter(j)}열 빼기`}
                className="ml-1 text-slate-500 hover:text-red-400"
                onClick={() => onDropColumn(j)}
              >
                ×
              </button>
            </div>
          ))}
        </div>
        {rows.map((cells, i) => (
          <GridRow
            // A row is its position (its cells are named A1, B2…) and its inputs hold no state of their
            // own, so after a removal the rows below simply show their new values.
            key={i}
            index={i}
            cells={cells}
            widths={stableWidths}
            bold={headerBold && i === 0}
            onEdit={onEdit}
            onDropRow={onDropRow}
          />
        ))}
      </div>
    </div>
  );
}
