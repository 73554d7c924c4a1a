#pragma once
// The webcam and results features: what other folders need of them. The webcam slot is part of the
// camera state; frames come from the page as encoded bytes, never from a device opened here.
#include <mutex>

namespace velmora::camera {

// Started or stopped, under its own lock; stopped at start. It holds no engine and no frame: it only
// records that the page started the webcam analysis.
struct WebcamSlot {
  std::mutex mutex;
  bool started = false;
};

}  // namespace velmora::camera
