import { useCallback, useEffect, useMemo, useState } from 'react';
import { ledgerDamagedCount, ledgerDelete, ledgerList, ledgerSave, type LedgerRecord } from '../../lib/api/ledger';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';
import { needsCheckCount, nextUnverified, totalOf, unverifiedCount, visibleRecords } from './ledgerRules';

// The ledger as listed, the filters over it, and the record open in the editor with its saving.
export function useLedgerRecords() {
  const { dbPath, ledgerVersion, ledgerChanged, notify } = useApp();
  const [records, setRecords] = useState<LedgerRecord[]>([]);
  const [damaged, setDamaged] = useState(0);
  const [search, setSearch] = useState('');
  const [unverifiedOnly, setUnverifiedOnly] = useState(false);
  const [needsCheckOnly, setNeedsCheckOnly] = useState(false);
  const [selected, setSelected] = useState<LedgerRecord | null>(null);

  useEffect(() => {
    if (dbPath === null) return;
    let current = true;
    Promise.all([ledgerList(), ledgerDamagedCount()])
      .then(([list, skipped]) => {
        if (!current) return;
        setRecords(list);
        setDamaged(skipped);
      })
      .catch((e: unknown) => notify('error', '장부 조회 실패', errorText(e)));
    return () => {
      current = false;
    };
  }, [dbPath, ledgerVersion, notify]);

  const visible = useMemo(
    () => visibleRecords(records, { search, unverifiedOnly, needsCheckOnly }),
    [records, search, unverifiedOnly, needsCheckOnly],
  );
  const checkCount = useMemo(() => needsCheckCount(records), [records]);

  const save = async (verify: boolean) => {
    if (!selected) return;
    const before = records;
    const wasNew = selected.id === 0;
    const sent = verify ? { ...selected, is_verified: true } : selected;
    let saved: LedgerRecord;
    try {
      saved = await ledgerSave(sent);
    } catch (e) {
      notify('error', '저장 실패', errorText(e));
      return;
    }
    const next = verify ? nextUnverified(before, saved.id) : null;
    setSelected(next ?? saved);
    const title = wasNew ? `문서 #${saved.id} 추가됨` : `문서 #${saved.id} 수정됨`;
    if (next) notify('success', title, `다음 미검증 문서 #${next.id} 를 열었습니다.`);
    else notify('success', title);
    ledgerChanged();
  };

  // Deleted at once, without a question; an open record closes with it.
  const remove = useCallback(
    async (id: number) => {
      try {
        await ledgerDelete(id);
      } catch (e) {
        notify('error', '삭제 실패', errorText(e));
        return;
      }
      setSelected((s) => (s?.id === id ? null : s));
      ledgerChanged();
    },
    [notify, ledgerChanged],
  );

  return {
    records,
    damaged,
    visible,
    total: totalOf(visible),
    unverified: unverifiedCount(visible),
    checkCount,
    search,
    setSearch,
    unverifiedOnly,
    setUnverifiedOnly,
    needsCheckOnly,
    setNeedsCheckOnly,
    selected,
    setSelected,
    save,
    remove,
  };
}

export type LedgerRecords = ReturnType<typeof useLedgerRecords>;
