import { useEffect, useState } from 'react';
import { readyDefaultOut, readyList } from '../../lib/api/ready';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';
import { keptSelection, mergeInputs } from './readyRules';

// The files and folders put in, what they list, the selected one and the default output folder.
export function useReadyInputs(onChange: () => void) {
  const { notify } = useApp();
  const [inputs, setInputs] = useState<string[]>([]);
  const [listed, setListed] = useState<[string, string][]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [defaultOut, setDefaultOut] = useState<string | null>(null);

  useEffect(() => {
    readyDefaultOut()
      .then(setDefaultOut)
      .catch(() => setDefaultOut(''));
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

  const add = (paths: string[]) => {
    if (paths.length === 0) return;
    setInputs((list) => mergeInputs(list, paths));
    onChange();
  };
  const remove = (path: string) => setInputs((list) => list.filter((p) => p !== path));
  const clear = () => {
    setInputs([]);
    setSelected(null);
  };

  return { inputs, listed, selected, setSelected, defaultOut, add, remove, clear };
}
