import type { ProcessResult } from '../lib/api/documents';

// A recognition result for page tests: two detections unless told otherwise.
export const detection = (over: Partial<ProcessResult> = {}): ProcessResult => ({
  result_type: 'object_detection',
  model_id: 'yolox_s',
  file_name: 'a.jpg',
  file_path: '/p/a.jpg',
  image_width: 880,
  image_height: 660,
  processing_time_ms: 42,
  extracted_text: null,
  ocr_confidence: null,
  ocr_lines: null,
  predictions: null,
  detections: [
    { x1: 0.1, y1: 0.0, x2: 0.3, y2: 0.5, class_id: 0, label: 'person', confidence: 0.876 },
    { x1: 0.5, y1: 0.5, x2: 0.9, y2: 0.9, class_id: 2, label: 'car', confidence: 0.5 },
  ],
  fields: null,
  text_source: null,
  view_path: null,
  error: null,
  ...over,
});
