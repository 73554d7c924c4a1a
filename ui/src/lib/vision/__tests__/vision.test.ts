import { describe, expect, it } from 'vitest';
import type { DetectionBox } from '../../api/documents';
import { classColour, countRows, hidePassword, labelCounts } from '../vision';

const box = (label: string, confidence: number, class_id = 0): DetectionBox => ({ x1: 0, y1: 0, x2: 1, y2: 1, class_id, label, confidence });

describe('vision', () => {
  it('counts labels over the threshold, most first, ties in first-seen order, each in its first colour', () => {
    const counts = labelCounts(
      [box('cup', 0.9, 41), box('person', 0.5), box('car', 0.8, 2), box('person', 0.36), box('car', 0.3, 2), box('cup', 0.4, 41)],
      0.35,
    );
    expect(counts).toStrictEqual([
      { label: 'cup', count: 2, colour: classColour(41) },
      { label: 'person', count: 2, colour: classColour(0) },
      { label: 'car', count: 1, colour: classColour(2) },
    ]);
  });

  it('writes per-label rows for detections (none without findings) and the top class of a classification', () => {
    expect(countRows({ detections: [box('person', 0.9), box('person', 0.8)], predictions: null }, 0.35)).toStrictEqual([{ label: 'person', n: 2 }]);
    expect(countRows({ detections: [], predictions: null }, 0.35)).toStrictEqual([]);
    expect(countRows({ detections: null, predictions: [{ class_id: 3, label: 'cat', confidence: 0.7 }] }, 0.35)).toStrictEqual([{ label: 'cat', n: 1 }]);
    expect(countRows({ detections: null, predictions: null }, 0.35)).toStrictEqual([]);
  });

  it.each([
    ['rtsp://admin:pw@10.0.0.2:554/live', 'rtsp://admin:***@10.0.0.2:554/live'],
    ['rtsp://admin:p@ss@10.0.0.2/live', 'rtsp://admin:***@10.0.0.2/live'],
    ['rtsp://admin@10.0.0.2/live', 'rtsp://admin@10.0.0.2/live'],
    ['http://10.0.0.2/mjpeg', 'http://10.0.0.2/mjpeg'],
    ['/videos/door.mp4', '/videos/door.mp4'],
  ])('hides the password of %s', (url, shown) => {
    expect(hidePassword(url)).toBe(shown);
  });
});
