import { useEffect, useState } from 'react';
import { pickFolder } from '../../lib/api/pickers';
import { setStorageDir, storageInfo, type StorageInfo } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';

// The folder results and evidence are kept in: chosen, or back to the default.
export function useStorageFolder() {
  const { notify } = useApp();
  const [storage, setStorage] = useState<StorageInfo | null>(null);

  useEffect(() => {
    storageInfo().then(setStorage, () => undefined);
  }, []);

  const change = async () => {
    const path = await pickFolder('결과·증빙을 저장할 폴더');
    if (!path) return;
    try {
      const info = await setStorageDir(path);
      setStorage(info);
      notify('success', '저장 폴더를 바꿨어요', info.path);
    } catch (error) {
      notify('error', '이 폴더는 쓸 수 없어요', errorText(error));
    }
  };

  const reset = () => {
    setStorageDir(null).then(setStorage, () => undefined);
  };

  return { storage, change, reset };
}
