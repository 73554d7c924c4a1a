// Shared pieces of the camera flows: a models folder with the synthetic stand-ins under the names
// the pages offer, today's local date, and the files under a folder.
import { copyFileSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { repo } from './harness.mjs';

const fixture = (name) => join(repo, 'tests', 'fixtures', 'models', name);

const detectorCard = (file) =>
  `model_id: yolox_s\nname: YOLOX-s 시험용\ncategory: object_detection\nfile: ${file}\n` +
  'input:\n  width: 64\n  height: 64\n  channels: 3\n  preprocess: yolox_letterbox\n' +
  'output:\n  type: boxes\n  num_classes: 80\n  confidence_threshold: 0.25\npostprocess:\n  type: yolox\n' +
  '  iou_threshold: 0.45\n';

const CLASSIFIER_CARD =
  'model_id: resnet50\nname: ResNet50 시험용\ncategory: classification\nfile: classifier_logits.onnx\n' +
  'input:\n  width: 224\n  height: 224\n  channels: 3\noutput:\n  type: classes\npostprocess:\n  type: none\n';

// `root`/models with the card "yolox_s" on the detector stand-in `detector` and, with
// `classifier`, the card "resnet50" on the synthetic classifier.
export function visionModels(root, { detector, classifier = false }) {
  const models = join(root, 'models');
  mkdirSync(models);
  copyFileSync(fixture(detector), join(models, detector));
  writeFileSync(join(models, 'yolox_s.yaml'), detectorCard(detector));
  if (classifier) {
    copyFileSync(fixture('classifier_logits.onnx'), join(models, 'classifier_logits.onnx'));
    writeFileSync(join(models, 'resnet50.yaml'), CLASSIFIER_CARD);
  }
  return models;
}

const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
export const today = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;

// Every file under `dir`, as paths relative to it.
export function walk(dir, prefix = '') {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walk(join(dir, e.name), `${prefix}${e.name}/`) : [`${prefix}${e.name}`],
  );
}
