#pragma once
// Face detection without the session's loading: the search plan a picture is searched by (the sizes
// it is searched at), the tensors its tiles become and the spots the model's outputs decode to.
// Two face models serve: a YuNet file the user puts in place, else the CenterFace detector that the
// model installer fetches.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blur/blur.hpp"
#include "engine/model_output.hpp"
#include "engine/session.hpp"

namespace velmora::blur {

enum class FaceModelKind {
  kYuNet,       // input [1,3,H,W] blue, green, red 0..255; outputs cls_/obj_/bbox_ of strides 8, 16, 32
  kCenterFace,  // input [1,3,H,W] red, green, blue 0..255; heatmap, scales and offsets at a quarter size
};

// A face model's session (one picture at a time, on its own lock) and how to read it.
struct FaceDetector {
  std::shared_ptr<engine::Session> session;
  FaceModelKind kind = FaceModelKind::kYuNet;
};

// The sizes a picture is searched at, as factors of its own size, largest first, and how much closer
// than the first size a doubtful small face is looked at again. The models find faces from about
// 10 px and best from 20 px up. The first size brings small faces toward that as far as the model's
// cost allows: a photo is enlarged to fill up to `enlarged` pixels (at most kPhotoEnlargement times)
// and never searched at more than `most`, both of the model (CenterFace costs some three
// times YuNet a pixel, and finds smaller faces), so a 12-megapixel phone photo is searched at its
// own size with CenterFace (at 0.9 of it, it finds fewer faces than the peer on such photos) and
// half as large again with YuNet; a video frame is searched at its own size with
// CenterFace and at kYuNetFrameEnlargement with YuNet (which misses faces of a crowd under
// 20 px at its own size), at most kFrameSearchPixels. Each further size is kNextLevel of the one before
// for a video frame and kPhotoNextLevel for a photo, down to a long side of kSmallestLevel, for faces
// too large for the sizes before. Both models find faces up to eight times the smallest they find, so
// a photo's second size holds a sixty-fourth of the first one's pixels, not a sixteenth, and still
// finds what the first misses as too large; a frame keeps quartered steps, as the faces it follows
// grow while they come near. A small face the first size scores under the threshold but near it is
// looked at again in a crop around it,
// `closer` times larger, and taken when it passes there. A photo whose first size holds at most
// `mirror_pixels` is searched mirrored too, there and closer, so a photo and its mirror image give
// the same faces; larger ones, whose first size costs most, are not.
struct FacePlan {
  std::vector<float> scales;
  float closer = 0.0f;  // 0: no second look
  double mirror_pixels = 0.0;
};

enum class FaceSearch { kPhoto, kVideoFrame };

inline constexpr float kPhotoEnlargement = 2.0f;
struct PhotoSearchPixels {
  double enlarged, most;
};
inline constexpr PhotoSearchPixels kCenterFacePhotoPixels{8e6, 12.6e6};
inline constexpr PhotoSearchPixels kYuNetPhotoPixels{27e6, 27e6};
inline constexpr float kYuNetFrameEnlargement = 1.5f;
inline constexpr double kFrameSearchPixels = 4.2e6;
inline constexpr float kNextLevel = 0.25f;
inline constexpr float kPhotoNextLevel = 0.125f;
inline constexpr std::uint32_t kSmallestLevel = 240;
inline constexpr float kCloser = 2.0f;
inline constexpr double kPhotoMirrorPixels = 8e6;

FacePlan face_plan(std::uint32_t w, std::uint32_t h, FaceSearch search, FaceModelKind kind);

// The long side a picture of w x h px is first searched at (the plan's first size).
std::uint32_t face_long_side(std::uint32_t w, std::uint32_t h, FaceSearch search, FaceModelKind kind);

// A tile of a searched size as the model's input: `tw` x `th` px of the resized picture at the
// top-left of a zero-padded [1, 3, ph, pw] tensor of raw 0..255 samples, planes in the model's order.
struct FaceInput {
  std::uint32_t rw = 0, rh = 0;
  std::uint32_t pw = 0, ph = 0;
  std::vector<float> tensor;
};

// The whole picture resized to `long_side` px on its long side as one tile.
engine::EngineResult<FaceInput> face_input(const image::ImageView& rgb, std::uint32_t long_side,
                                           FaceModelKind kind = FaceModelKind::kYuNet);

// The outputs of one face-model run, by name, flattened.
using FaceOutputs = std::vector<std::pair<std::string, std::vector<float>>>;

// The named output; Inference "얼굴 모델 출력 {} 없음" when the run gave none.
engine::EngineResult<std::span<const float>> session_output_by_name(const FaceOutputs& outputs,
                                                                   std::string_view name);

// Faces from the outputs of one run on a pw x ph tensor whose rw x rh corner holds the picture:
// YuNet's strides 8, 16 and 32 scored sqrt(cls * obj) of at least 0.6, or CenterFace's heatmap of at
// least 0.45 (chosen on faces kept apart from those the figures are reported on); highest first
// (stable), a box of the same face as an accepted one (IoU 0.3 or more, or each holding the other's
// centre) dropped; in fractions of rw x rh.
engine::EngineResult<std::vector<Spot>> decode_faces(const FaceOutputs& outputs, std::uint32_t pw,
                                                     std::uint32_t ph, std::uint32_t rw, std::uint32_t rh,
                                                     FaceModelKind kind = FaceModelKind::kYuNet);

// Runs the face model on every size of the plan, tile by tile, looks again at the doubts of the
// first size as the plan asks, and decodes the outputs together; every failure is Inference.
engine::EngineResult<std::vector<Spot>> detect_faces(const FaceDetector& face, const image::ImageView& rgb,
                                                     const FacePlan& plan);

}  // namespace velmora::blur
