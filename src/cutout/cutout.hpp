#pragma once
// Subject cut-out and subject focus for fitting photos.
//
// Cut-out: a foreground model ("isnet.onnx", CPU only) separates the subject from its background;
// the subject is framed with an 8 % margin on a transparent or white canvas, and the caller learns
// which, so that it fits the framed subject without cropping it. Focus: the point a crop window is
// centred on, from the boxes of a "yolox_s" detector or, failing that, from where the photo has
// most edges.
//
// Both models are loaded at most once per process into slots that the photo state owns; a slot's
// lock is held for the whole of its first load, so concurrent first requests load once.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cutout/focus_point.hpp"
#include "image/image.hpp"
#include "util/result.hpp"

namespace velmora::engine {
class ModelsDir;
class OnnxEngine;
class Session;
}  // namespace velmora::engine

namespace velmora::cutout {

// ---- Cut-out ------------------------------------------------------------------------------------

// The cut-out session of the process: tried once, kept (or missing) until the program ends.
struct CutoutSlot {
  std::mutex mutex;
  bool tried = false;
  std::shared_ptr<engine::Session> session;
};

// With `cutout` false: no session, nothing loaded. Otherwise the shared session, loaded from
// "isnet.onnx" in `models_dir` on first use (one INFO log line when that fails); when none can be
// had, the not-installed message. After the first attempt the disk is not looked at again.
Result<std::shared_ptr<engine::Session>> ensure_cutout_session(bool cutout, CutoutSlot& slot,
                                                               const engine::ModelsDir& models_dir);

enum class Background : std::uint8_t { kWhite, kTransparent };

// What the user asked of the cut-out step.
struct CutoutOptions {
  bool cut_out = false;
  Background background = Background::kWhite;
};

// What the cut-out step did to a photo.
enum class Framing : std::uint8_t {
  kUnchanged,    // the photo as it was
  kTransparent,  // the framed subject on a transparent canvas (Rgba8)
  kOnWhite,      // the framed subject flattened onto white (Rgb8)
};

// What a photo goes on with after the cut-out step.
struct CutoutResult {
  image::Image picture;
  Framing framing = Framing::kUnchanged;
  std::optional<std::string> warning;  // no clear subject, too small, or filling the picture
};

// Cuts the subject out of `photo` (any format). With no session or `cut_out` off, the photo comes
// back unchanged. A photo without a clear subject comes back unchanged with a warning.
// Errors: the model run's text, or an output shorter than the model's 1024 x 1024 map.
Result<CutoutResult> cutout_subject(image::Image photo, const CutoutOptions& options,
                                    engine::Session* session);

// ---- Focus --------------------------------------------------------------------------------------

class FocusWorkers;

// The focus detector of the process: tried once, kept (or missing) until the program ends. Its
// engine runs one photo at a time on every core (a preview); photos fitted side by side take
// one-core copies of it from `workers`.
struct FocusDetectorSlot {
  std::mutex mutex;
  bool tried = false;
  std::shared_ptr<const engine::OnnxEngine> engine;
  std::shared_ptr<FocusWorkers> workers;
};

// The shared "yolox_s" detector, loaded on first use from the model cards of `models_dir` (scanned
// afresh, not the application's registry) on the GPU unless `cpu_only`, or none. A missing card or
// a failed load is silent: focus points then come from the saliency estimate.
std::shared_ptr<const engine::OnnxEngine> ensure_focus_detector(FocusDetectorSlot& slot,
                                                                const engine::ModelsDir& models_dir,
                                                                bool cpu_only);

// Up to `copies` copies of the detector of `threads` cores each, for photos fitted side by side,
// so workers neither queue on one session of every core nor crowd each other's cores. A copy is
// built when a worker finds none free (so the building is spread over the workers) and kept for
// later runs; a worker finding all built and busy waits for one. One that cannot be built, or a
// detector on the GPU, leaves the worker the shared engine.
class FocusWorkers {
 public:
  FocusWorkers(std::shared_ptr<const engine::OnnxEngine> shared, const engine::ModelsDir& models_dir,
               bool cpu_only, std::size_t copies, unsigned threads);
  ~FocusWorkers();

  // A detector no other worker is running, handed back when the lease ends.
  class Lease {
   public:
    Lease(FocusWorkers* owner, std::shared_ptr<const engine::OnnxEngine> engine, bool copy)
        : owner_(owner), engine_(std::move(engine)), copy_(copy) {}
    Lease(Lease&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), engine_(std::move(other.engine_)), copy_(other.copy_) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    const engine::OnnxEngine* get() const { return engine_.get(); }

   private:
    FocusWorkers* owner_;
    std::shared_ptr<const engine::OnnxEngine> engine_;
    bool copy_;
  };
  Lease lease();

 private:
  std::shared_ptr<const engine::OnnxEngine> shared_;
  std::unique_ptr<engine::ModelsDir> models_dir_;
  bool cpu_only_;
  std::size_t copies_;
  unsigned threads_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::shared_ptr<const engine::OnnxEngine>> free_;
  std::size_t built_ = 0;
  bool copies_fail_ = false;
};

// The workers' copies of the slot's detector (made once per process), sized as the recognition
// sessions of OCR are (engine::thread_budget of the cores this process may use), or none without a
// detector.
std::shared_ptr<FocusWorkers> focus_workers(FocusDetectorSlot& slot, const engine::ModelsDir& models_dir,
                                            bool cpu_only);

// The long side the detector sees a photo at when looking for its subject. A subject worth cropping
// to fills a good part of the photo: on street scenes, portraits and product-like photos the points
// found at 384 lie within 4 % of the photo's size of those found at 640 (no farther than at 480;
// 320 strays to 5 % and 256 loses small subjects), for 40 % of the detector's time at 640
// (bench/focus_side_bench).
inline constexpr std::uint32_t kFocusSide = 384;

// The subject's centre in `photo`: the weighted centre of the detector's usable boxes, else the
// gradient-saliency estimate. Never fails. `fine_detection` is the process-wide flag, which makes
// the detector also search four tiles.
Focus find_subject_focus(const image::ImageView& photo, const engine::OnnxEngine* detector,
                         bool fine_detection);
// Its two halves, for a caller that runs the detector on a smaller copy of the photo beside other
// work: the detector's centre (none without a usable box), and the saliency estimate.
std::optional<Focus> detected_focus(const image::ImageView& photo, const engine::OnnxEngine& detector,
                                    bool fine_detection);
Focus estimated_focus(const image::ImageView& photo);

}  // namespace velmora::cutout
