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

// One row; an edit elsewhere leaves its cells (the same array) and so skips its repaint.
const GridRow = memo(function GridRow({ index, cells, widths, bold, onEdit, onDropRow }: GridRowProps) {
  return (
    <tr>
      <td className="pr-1">
        <button
          type="button"
          title="이 줄 빼기"
          aria-label={`${index + 1}번 줄 빼기`}
          className="text-slate-500 hover:text-red-400"
          onClick={() => onDropRow(index)}
        >
          ×
        </button>
      </td>
      {widths.map((w, j) => (
        <td key={j}>
          <input
            aria-label={`${columnLetter(j)}${index + 1}`}
            value={cells[j] ?? ''}
            style={{ width: `${w}ch` }}
            className={classNames('rounded bg-ink-800/60 px-1 py-0.5 text-sm', bold && 'font-bold')}
            onChange={(e) => onEdit(index, j, e.target.value)}
          />
        </td>
      ))}
    </tr>
  );
});

// The selected page as editable cells, with a letter and a remove button over every column.
export function TableGrid({ rows, headerBold, onEdit, onDropRow, onDropColumn }: TableGridProps) {
  // Widths change rarely: the list is kept while its content stays, so an edit repaints one row.
  const widthKey = columnWidths(rows, columnCount(rows)).join(' ');
  const stableWidths = useMemo(() => (widthKey === '' ? [] : widthKey.split(' ').map(Number)), [widthKey]);
  return (
    <div className="min-h-0 overflow-auto">
      <table aria-label="찾은 표" className="border-separate border-spacing-0.5">
        <thead>
          <tr>
            <th />
            {stableWidths.map((_, j) => (
              <th key={j} className="text-xs font-normal text-slate-400">
                {columnLetter(j)}
                <button
                  type="button"
                  title="이 열 빼기"
                  aria-label={`${columnLetter(j)}열 빼기`}
                  className="ml-1 text-slate-500 hover:text-red-400"
                  onClick={() => onDropColumn(j)}
                >
                  ×
                </button>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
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
        </tbody>
      </table>
    </div>
  );
}
