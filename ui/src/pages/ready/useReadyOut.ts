import { useEffect, useState } from 'react';
import { pickFolder } from '../../lib/api/pickers';
import { readyDefaultOut } from '../../lib/api/ready';
import { openPath } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useStoredChoice } from '../../lib/storage/storedChoice';
import { useApp } from '../../lib/store/AppProvider';
import { readyOutChoice } from './choices';
import { runOut } from './readyRules';

// The output folder: the one the user chose, else the back end's default, asked again whenever the
// inputs change (the storage folder may have moved on the settings page). The default is null
// until known and '' when it cannot be had.
export function useReadyOut(inputs: string[]) {
  const { notify } = useApp();
  const [chosen, setChosen] = useStoredChoice(readyOutChoice);
  const [defaultOut, setDefaultOut] = useState<string | null>(null);

  useEffect(() => {
    readyDefaultOut()
      .then(setDefaultOut)
      .catch(() => setDefaultOut(''));
  }, [inputs]);

  const choose = async () => {
    const dir = await pickFolder('결과를 저장할 폴더');
    if (dir) setChosen(dir);
  };
  const open = (dir: string) =>
    openPath(dir).catch((e: unknown) => notify('error', '폴더를 열지 못했어요', errorText(e)));

  return {
    chosen,
    shown: chosen ?? defaultOut,
    // Where a run writes; null lets the back end decide.
    runTo: runOut(chosen, defaultOut ?? ''),
    choose,
    reset: () => setChosen(null),
    open,
  };
}
