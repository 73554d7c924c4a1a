import { useEffect, useState } from 'react';
import { ourBizNo, setOurBizNo } from '../../lib/api/system';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';

// Our own business number, as typed and as saved.
export function useBizNo() {
  const { notify } = useApp();
  const [bizNo, setBizNo] = useState('');

  useEffect(() => {
    ourBizNo().then(setBizNo, () => undefined);
  }, []);

  const save = async () => {
    try {
      const saved = await setOurBizNo(bizNo);
      setBizNo(saved);
      notify(
        'success',
        saved === '' ? '우리 사업자번호를 지웠습니다' : `우리 사업자번호 ${saved} 저장`,
        '세금계산서를 가져올 때 매입·매출을 나눕니다.',
      );
    } catch (error) {
      notify('error', '저장하지 못했습니다', errorText(error));
    }
  };

  return { bizNo, setBizNo, save };
}
