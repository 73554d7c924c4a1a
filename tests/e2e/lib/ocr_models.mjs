// The synthetic OCR models in a models folder: the stand-in detector finds every dark group, the
// bar reader reads a black bar as "1". Their card is "합성 막대 OCR"; libpdfium.so comes along.
import { copyFileSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repo } from './harness.mjs';

export const OCR_MODEL_ID = 'ocr_bars';

const OCR_CARD =
  'model_id: ocr_bars\nname: 합성 막대 OCR\ndescription: 합성 OCR 모델\ncategory: ocr\nfile: bar_reader.onnx\n' +
  'det_file: db_stub.onnx\ndict_file: keys.txt\ninput:\n  width: 320\n  height: 48\n  channels: 3\n' +
  '  preprocess: ocr\noutput:\n  type: sequence\npostprocess:\n  type: ctc_decode\n';

export const fixture = (...parts) => join(repo, 'tests', 'fixtures', ...parts);

export function writeOcrModels(models) {
  copyFileSync(join(repo, 'models', 'libpdfium.so'), join(models, 'libpdfium.so'));
  copyFileSync(fixture('models', 'db_stub.onnx'), join(models, 'db_stub.onnx'));
  copyFileSync(fixture('models', 'bar_reader.onnx'), join(models, 'bar_reader.onnx'));
  writeFileSync(join(models, 'keys.txt'), '1\n');
  writeFileSync(join(models, 'ocr_bars.yaml'), OCR_CARD);
}

const DETECTOR_CARD =
  'model_id: yolox_s\nname: YOLOX-s 시험용\ncategory: object_detection\nfile: yolox_stub.onnx\n' +
  'input:\n  width: 64\n  height: 64\n  channels: 3\n  preprocess: yolox_letterbox\n' +
  'output:\n  type: boxes\n  num_classes: 80\n  confidence_threshold: 0.25\npostprocess:\n  type: yolox\n' +
  '  iou_threshold: 0.45\n';

// The models folder as it comes: the synthetic OCR models beside the people detector the start-up
// preparation loads.
export function writeShippedModels(models) {
  writeOcrModels(models);
  copyFileSync(fixture('models', 'yolox_stub.onnx'), join(models, 'yolox_stub.onnx'));
  writeFileSync(join(models, 'yolox_s.yaml'), DETECTOR_CARD);
}

// A new temporary folder with them; the caller removes it (the harness's `cleanup`).
export function syntheticOcrModels() {
  const models = mkdtempSync(join(tmpdir(), 'velmora-e2e-models-'));
  writeOcrModels(models);
  return models;
}
