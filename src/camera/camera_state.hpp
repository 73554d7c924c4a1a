#pragma once
// The camera feature's state: whether the page started the webcam analysis, the running IP cameras,
// the camera threads alive now and the jobs that run them. At shutdown every camera is stopped (its
// ffmpeg ended, so no thread waits on a stream) and then the threads are joined.
#include "camera/camera.hpp"
#include "camera/ipcam/camera_registry.hpp"
#include "util/jobs.hpp"

namespace velmora::camera {

struct CameraState {
  CameraState() = default;
  CameraState(const CameraState&) = delete;
  CameraState& operator=(const CameraState&) = delete;
  ~CameraState() { cameras.stop_all(); }

  // Whether the page has started the webcam analysis; stopped at start.
  WebcamSlot webcam;
  CameraRegistry cameras;
  LiveThreads live_threads;
  // Last, so the threads are joined before what they use goes away.
  jobs::JobRegistry threads;
};

}  // namespace velmora::camera
