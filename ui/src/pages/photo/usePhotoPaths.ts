import { useState } from 'react';
import { pickFolder, pickPhotos } from '../../lib/api/pickers';
import { useDragDrop } from '../../lib/events/dragDrop';
import { addPaths, isPhotoPath } from './photoRules';

// The photos and folders to save, from the dialogs or dropped on the window, and the one shown.
// `onStartOver` runs when photos are added or the list is cleared: a shown summary is stale then.
export function usePhotoPaths(onStartOver: () => void) {
  const [paths, setPaths] = useState<string[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);

  const add = (given: string[]) => {
    if (given.length === 0) return;
    setPaths((list) => addPaths(list, given));
    onStartOver();
    const first = given.find(isPhotoPath);
    if (first) setSelected(first);
  };

  useDragDrop((e) => {
    if (e.type === 'enter' || e.type === 'over') setDragging(true);
    else if (e.type === 'leave') setDragging(false);
    else {
      setDragging(false);
      add(e.paths);
    }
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
