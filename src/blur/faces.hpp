#pragma once
// The face model's side of face detection without the session: the input tensor a picture becomes,
// and the spots its outputs decode to.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blur/blur.hpp"
#include "engine/model_output.hpp"
#include "engine/session.hpp"

namespace velmora::blur {

// The model finds faces from about 10 px high. A photo is searched enlarged by half, so a face 13 to
// 18 px high in it is seen at 20 to 27 px, up to kFaceSearchPixels (2048 x 2048): a photo larger than
// that is searched at the scale that fills them, where a 12-megapixel photo costs what the street
// photo enlarged does, well under the peer's search of it at its own size. Video frames are searched
// at their own size up to the same area: on every third frame only, so the larger search costs less
// than a shrunken one on every frame did.
inline constexpr float kPhotoFaceEnlargement = 1.5f;
inline constexpr double kFaceSearchPixels = 2048.0 * 2048.0;

enum class FaceSearch { kPhoto, kVideoFrame };

// The long side a picture of w x h px is searched for faces at: enlarged by kPhotoFaceEnlargement for a
// photo, its own for a video frame, smaller when that passes kFaceSearchPixels.
std::uint32_t face_long_side(std::uint32_t w, std::uint32_t h, FaceSearch search);

// A photo is searched at two sizes, the second 0.8 of the first: a face the model scores near its
// threshold at one size (a dim or half-turned one) is often clear at the other. Each size is
// searched as it is and mirrored, so a photo and its mirror image give the same faces. A video frame
// is searched at one size: the frames around it see its faces at other sizes anyway.
inline constexpr float kSecondScale = 0.8f;
struct FaceScales {
  std::uint32_t first = 0;   // long side of the first search
  std::uint32_t second = 0;  // long side of the second; the same as the first for one search
};
FaceScales face_scales(std::uint32_t w, std::uint32_t h, FaceSearch search);

// The picture resized to `long_side` px on its long side (shrunk or enlarged) as rw x rh, inside a
// zero-padded [1, 3, ph, pw] tensor of raw 0..255 samples in blue, green, red planes.
struct FaceInput {
  std::uint32_t rw = 0, rh = 0;
  std::uint32_t pw = 0, ph = 0;
  std::vector<float> tensor;
};
engine::EngineResult<FaceInput> face_input(const image::ImageView& rgb, std::uint32_t long_side);

// The outputs of one face-model run, by name, flattened.
using FaceOutputs = std::vector<std::pair<std::string, std::vector<float>>>;

// The named output; Inference "얼굴 모델 출력 {} 없음" when the run gave none.
engine::EngineResult<std::span<const float>> session_output_by_name(const FaceOutputs& outputs,
                                                                   std::string_view name);

// Faces from the outputs of strides 8, 16 and 32: score sqrt(cls * obj) of at least 0.6, highest
// first (stable), boxes overlapping an accepted one by IoU 0.3 or more dropped, in fractions of
// rw x rh.
engine::EngineResult<std::vector<Spot>> decode_faces(const FaceOutputs& outputs, std::uint32_t pw,
                                                     std::uint32_t rw, std::uint32_t rh);

// Runs the face session (one picture at a time, on its own lock) on an RGB picture and on its mirror
// image at each long side of `scales`, and decodes the outputs together; every failure is Inference.
engine::EngineResult<std::vector<Spot>> detect_faces(engine::Session& face_session, const image::ImageView& rgb,
                                                     FaceScales scales);

}  // namespace velmora::blur
