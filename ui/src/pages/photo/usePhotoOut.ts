import { useEffect, useState } from 'react';
import { photoDefaultOut } from '../../lib/api/photo';
import { pickFolder } from '../../lib/api/pickers';
import { openPath } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useStoredChoice } from '../../lib/storage/storedChoice';
import { useApp } from '../../lib/store/AppProvider';
import { photoOutChoice } from './choices';

// The output folder: the one the user chose, else the back end's default (asked again whenever
// the list changes, as the storage folder may have moved). '' while the default is unknown.
export function usePhotoOut(paths: string[]) {
  const { notify } = useApp();
  const [chosen, setChosen] = useStoredChoice(photoOutChoice);
  const [defaultOut, setDefaultOut] = useState('');

  useEffect(() => {
    photoDefaultOut().then(setDefaultOut, () => setDefaultOut(''));
  }, [paths]);

  const choose = async () => {
    const dir = await pickFolder('결과를 저장할 폴더');
    if (dir) setChosen(dir);
  };
  const open = (dir: string) =>
    openPath(dir).catch((error: unknown) => notify('error', '폴더를 열지 못했어요', errorText(error)));

  return { chosen, shown: chosen ?? defaultOut, choose, reset: () => setChosen(null), open };
}
