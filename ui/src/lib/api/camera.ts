import { call } from './call';
import { nothing, object } from './decode';

// The webcam: frames go to the back end as JPEG bytes, detections come back.

export const cameraStart = () => call('camera_start', {}, object);
export const cameraFrame = (jpeg: Uint8Array) => call('camera_frame', jpeg, object);
export const cameraStop = () => call('camera_stop', {}, nothing);
