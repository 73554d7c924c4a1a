import { useState } from 'react';
import { pickFolder, pickPhotos } from '../../lib/api/pickers';
import { useFileDrop } from '../../lib/events/dragDrop';
import { baseName } from '../../lib/paths';
import { useApp } from '../../lib/store/AppProvider';
import { addPaths, isPhotoPath, splitDropped } from './photoRules';

// The photos and folders to save, from the dialogs or dropped on the window, and the one shown.
// `onStartOver` runs when photos are added or the list is cleared: a shown summary is stale then.
export function usePhotoPaths(onStartOver: () => void) {
  const { notify } = useApp();
  const [paths, setPaths] = useState<string[]>([]);
  const [selected, setSelected] = useState<string | null>(null);

  const add = (given: string[]) => {
    if (given.length === 0) return;
    setPaths((list) => addPaths(list, given));
    onStartOver();
    const first = given.find(isPhotoPath);
    if (first) setSelected(first);
  };

  const dragging = useFileDrop((dropped, folders) => {
    const { taken, refused } = splitDropped(dropped, folders);
    if (refused.length > 0) notify('error', '사진이 아닌 파일은 넣지 않았어요', refused.map(baseName).join(', '));
    add(taken);
  });

  const openPhotos = async () => add(await pickPhotos());
  const openFolder = async () => {
    const dir = await pickFolder('사진이 든 폴더 (하위 폴더까지)');
    if (dir) add([dir]);
  };
  const clear = () => {
    setPaths([]);
    setSelected(null);
    onStartOver();
  };
  const remove = (path: string) => {
    setPaths((list) => list.filter((p) => p !== path));
    if (selected === path) setSelected(null);
  };

  return { paths, selected, setSelected, dragging, openPhotos, openFolder, clear, remove };
}
