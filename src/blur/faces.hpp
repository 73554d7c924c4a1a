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

// The long side a picture is shrunk to for the face model.
inline constexpr std::uint32_t kFaceLongSide = 960;

// The picture shrunk to at most kFaceLongSide px on its long side (never enlarged) as rw x rh,
// inside a zero-padded [1, 3, ph, pw] tensor of raw 0..255 samples in blue, green, red planes.
struct FaceInput {
  std::uint32_t rw = 0, rh = 0;
  std::uint32_t pw = 0, ph = 0;
  std::vector<float> tensor;
};
engine::EngineResult<FaceInput> face_input(const image::ImageView& rgb);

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

// Runs the face session (one picture at a time, on its own lock) on an RGB picture and decodes its
// outputs; every failure is Inference.
engine::EngineResult<std::vector<Spot>> detect_faces(engine::Session& face_session, const image::ImageView& rgb);

}  // namespace velmora::blur
