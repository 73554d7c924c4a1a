import { useEffect, useState } from 'react';
import { changeDetectFine, watchDetectFine } from '../detectFine';
import { readDetectFine } from '../storage/appChoices';

// The stored fine-detection choice, kept in step with every other shown switch.
export function useFineDetection(): [boolean, (on: boolean) => void] {
  const [on, setOn] = useState(() => readDetectFine());
  useEffect(() => watchDetectFine(setOn), []);
  return [on, changeDetectFine];
}
