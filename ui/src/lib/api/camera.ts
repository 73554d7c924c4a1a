import { call } from './call';
import { list, nothing, nullable, num, object, record } from './decode';
import { decodeClassPrediction, decodeDetectionBox, type ClassPrediction, type DetectionBox } from './documents';

// The webcam: frames go to the back end as JPEG bytes, detections come back.

// One analysed frame: the model's time, the size it was sent at, and its findings.
export interface CameraReply {
  ms: number;
  width: number;
  height: number;
  detections: DetectionBox[] | null;
  predictions: ClassPrediction[] | null;
}

export const decodeCameraReply = record<CameraReply>({
  ms: num,
  width: num,
  height: num,
  detections: nullable(list(decodeDetectionBox)),
  predictions: nullable(list(decodeClassPrediction)),
});

export const cameraStart = () => call('camera_start', {}, object);
export const cameraFrame = (jpeg: Uint8Array) => call('camera_frame', jpeg, decodeCameraReply);
export const cameraStop = () => call('camera_stop', {}, nothing);
