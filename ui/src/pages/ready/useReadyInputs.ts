import { useEffect, useState } from 'react';
import { pickDocs, pickFolder } from '../../lib/api/pickers';
import { readyList } from '../../lib/api/ready';
import { errorText } from '../../lib/errors';
import { useFileDrop } from '../../lib/events/dragDrop';
import { useApp } from '../../lib/store/AppProvider';
import { sortGiven } from '../../lib/passedOver';
import { isReadyFile, keptSelection, mergeInputs, READY_FILES } from './readyRules';

// The files and folders put in (from the dialogs or dropped on the window), what they list and the
// selected one. `onChange` runs when inputs are added: a shown summary is stale then.
export function useReadyInputs(onChange: () => void) {
  const { notify } = useApp();
  const [inputs, setInputs] = useState<string[]>([]);
  const [listed, setListed] = useState<[string, string][]>([]);
  const [selected, setSelected] = useState<string | null>(null);

  useEffect(() => {
    if (inputs.length === 0) {
      setListed([]);
      setSelected(null);
      return;
    }
    let current = true;
    readyList(inputs)
      .then((items) => {
        if (!current) return;
        setListed(items);
        setSelected((s) => keptSelection(s, items));
      })
      .catch((e: unknown) => notify('error', '파일을 훑지 못했어요', errorText(e)));
    return () => {
      current = false;
    };
  }, [inputs, notify]);

  // Folders are taken whole (the back end lists what they hold); files only of a kind it reads.
  const add = (paths: string[], folders: string[] = []) => {
    if (paths.length === 0) return;
    const { taken, notice } = sortGiven(paths, (p) => folders.includes(p) || isReadyFile(p), READY_FILES);
    if (notice) notify('error', notice.title, notice.desc);
    if (taken.length === 0) return;
    setInputs((list) => mergeInputs(list, taken));
    onChange();
  };
  const dragging = useFileDrop(add);
  const openDocs = async () => add(await pickDocs());
  const openFolder = async () => {
    const dir = await pickFolder('문서가 든 폴더 (하위 폴더까지)');
    if (dir) add([dir], [dir]);
  };
  const remove = (path: string) => setInputs((list) => list.filter((p) => p !== path));
  const clear = () => {
    setInputs([]);
    setSelected(null);
  };

  return { inputs, listed, selected, setSelected, dragging, openDocs, openFolder, remove, clear };
}
