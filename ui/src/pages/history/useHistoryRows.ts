import { useEffect, useRef, useState } from 'react';
import { deleteDocumentDb, getDocumentDb, searchDocumentsDb, type HistoryRow } from '../../lib/api/history';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';

export const SEARCH_DELAY_MS = 200;

// Ledger records share the list under negative ids; they are numbered as the ledger page numbers them.
export const rowNumber = (id: number) => `#${Math.abs(id)}`;
export const detailTitle = (id: number) => `${id < 0 ? '장부' : '문서'} ${rowNumber(id)}`;

export const LEDGER_ROW_QUESTION = '이 줄은 장부 기록이에요. 지우면 장부에서도 지워져요. 지울까요?';

// The rows of the open database: searched 200 ms after the keyword or the database last changed,
// one row's decrypted JSON shown, rows deleted.
export function useHistoryRows() {
  const { dbPath, notify } = useApp();
  const [keyword, setKeyword] = useState('');
  const [rows, setRows] = useState<HistoryRow[]>([]);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [detail, setDetail] = useState<string | null>(null);
  const opened = useRef<number | null>(null);

  useEffect(() => {
    if (dbPath === null) return;
    const timer = setTimeout(() => {
      searchDocumentsDb(keyword)
        .then(setRows)
        .catch((e: unknown) => notify('error', '검색 실패', errorText(e)));
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [keyword, dbPath, notify]);

  const open = async (id: number) => {
    setSelectedId(id);
    opened.current = id;
    try {
      const text = await getDocumentDb(id);
      const shown = text === null ? null : JSON.stringify(JSON.parse(text), null, 2);
      if (opened.current === id) setDetail(shown);
    } catch (e) {
      if (opened.current === id) setDetail(null);
      notify('error', '복호화 실패', errorText(e));
    }
  };

  const remove = async (id: number) => {
    if (id < 0 && !window.confirm(LEDGER_ROW_QUESTION)) return;
    try {
      await deleteDocumentDb(id);
    } catch (e) {
      notify('error', '삭제 실패', errorText(e));
      return;
    }
    setRows((list) => list.filter((r) => r.id !== id));
    if (selectedId === id) {
      setSelectedId(null);
      setDetail(null);
      opened.current = null;
    }
  };

  return { dbPath, keyword, setKeyword, rows, selectedId, detail, open, remove };
}
