import { useEffect, useRef, useState } from 'react';
import { countDays, countLineGet, countLineSet, type CountDay, type CountLine } from '../../lib/api/counter';
import { errorText } from '../../lib/errors';
import { useApp } from '../../lib/store/AppProvider';
import { localDate, type Point } from './countRules';

// The selected camera's line and today's saved counts, and drawing a new line with two clicks.
export function useCountLine(cameraId: string | null, cameraRunning: boolean) {
  const { notify } = useApp();
  const [line, setLineState] = useState<CountLine | null>(null);
  const [day, setDay] = useState<CountDay | null>(null);
  const [drawing, setDrawing] = useState(false);
  const [start, setStart] = useState<Point | null>(null);
  const shownFor = useRef<string | null>(null);

  useEffect(() => {
    shownFor.current = cameraId;
    setLineState(null);
    setDay(null);
    setDrawing(false);
    setStart(null);
    if (cameraId === null) return;
    const stillShown = () => shownFor.current === cameraId;
    countLineGet(cameraId)
      .then((l) => stillShown() && setLineState(l))
      .catch(() => undefined);
    const today = localDate(new Date());
    countDays(cameraId, today, today)
      .then((days) => stillShown() && setDay(days[0] ?? null))
      .catch(() => undefined);
  }, [cameraId]);

  const setLine = async (next: CountLine) => {
    if (cameraId === null) return;
    setLineState(next);
    try {
      await countLineSet(cameraId, next);
      if (cameraRunning) notify('info', '선을 바꿨어요', '지금부터 새 선으로 세요');
    } catch (e) {
      notify('error', '선 저장 실패', errorText(e));
    }
  };

  const toggleDrawing = () => {
    setDrawing((on) => !on);
    setStart(null);
  };

  // A click on the picture while drawing: the first keeps the start, the second sets the line.
  const click = (point: Point) => {
    if (!drawing) return;
    if (start === null) {
      setStart(point);
      return;
    }
    setDrawing(false);
    setStart(null);
    void setLine({ x1: start.x, y1: start.y, x2: point.x, y2: point.y, flip: false });
  };

  const flip = () => {
    if (line) void setLine({ ...line, flip: !line.flip });
  };

  return { line, day, drawing, start, toggleDrawing, click, flip };
}
