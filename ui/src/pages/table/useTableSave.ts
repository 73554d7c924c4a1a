import { useCallback, useState } from 'react';
import { saveAs } from '../../lib/api/pickers';
import { openPath } from '../../lib/api/system';
import { tableSave } from '../../lib/api/table';
import { errorText } from '../../lib/errors';
import { folderOf } from '../../lib/paths';
import { useApp } from '../../lib/store/AppProvider';
import type { TableOptions } from './choices';
import { defaultWorkbookName, leftOutNote, sheetsToSave, unreadNames, type FileItem } from './tableRules';

// The workbook: saving it, the last saved path, and whether the tables changed since.
export function useTableSave() {
  const { notify } = useApp();
  const [saved, setSaved] = useState<string | null>(null);
  const [changed, setChanged] = useState(false);
  const [saving, setSaving] = useState(false);

  const markChanged = useCallback(() => setChanged(true), []);

  const save = async (items: FileItem[], options: TableOptions) => {
    const name = defaultWorkbookName(items);
    if (name === null) return;
    const out = await saveAs(name, 'Excel', 'xlsx');
    if (out === null) return;
    setSaving(true);
    try {
      const path = await tableSave(sheetsToSave(items), out, options.oneSheet, options.headerOnce);
      setSaved(path);
      setChanged(false);
      const unread = unreadNames(items);
      if (unread.length > 0) notify('info', '엑셀로 저장했어요', `${path} · ${leftOutNote(unread)}`);
      else notify('success', '엑셀로 저장했어요', path);
    } catch (error) {
      notify('error', '저장하지 못했어요', errorText(error));
    } finally {
      setSaving(false);
    }
  };

  const openFolder = async () => {
    if (saved === null) return;
    try {
      await openPath(folderOf(saved));
    } catch (error) {
      notify('error', '폴더를 열지 못했어요', errorText(error));
    }
  };

  const reset = () => {
    setSaved(null);
    setChanged(false);
  };

  return { saved, changed, saving, markChanged, save, openFolder, reset };
}
