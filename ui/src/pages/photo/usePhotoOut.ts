import { useEffect, useState } from 'react';
import { photoDefaultOut } from '../../lib/api/photo';
import { pickFolder } from '../../lib/api/pickers';
import { openPath } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useStoredChoice } from '../../lib/storage/storedChoice';
import { useApp } from '../../lib/store/AppProvider';
import { photoOutChoice } from './choices';

// The output folder: the one the user chose, else the back end's default. The default is asked
// again whenever the list changes and whenever the page is shown again, since the storage folder
// may have moved meanwhile (it is changed on the settings page). '' while the default is unknown.
export function usePhotoOut(paths: string[]) {
  const { notify, page } = useApp();
  const shown = page === 'photo';
  const [chosen, setChosen] = useStoredChoice(photoOutChoice);
  const [defaultOut, setDefaultOut] = useState('');

  useEffect(() => {
    if (!shown) return;
    let current = true;
    photoDefaultOut().then(
      (dir) => current && setDefaultOut(dir),
      () => current && setDefaultOut(''),
    );
    return () => {
      current = false;
    };
  }, [paths, shown]);

  const choose = async () => {
    const dir = await pickFolder('결과를 저장할 폴더');
    if (dir) setChosen(dir);
  };
  const open = (dir: string) =>
    openPath(dir).catch((error: unknown) => notify('error', '폴더를 열지 못했어요', errorText(error)));

  return { chosen, shown: chosen ?? defaultOut, choose, reset: () => setChosen(null), open };
}
