#include "blur/faces.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "util/numeric.hpp"

namespace velmora::blur {

namespace {

constexpr std::uint32_t kMultiple = 32;
constexpr float kScoreThreshold = 0.6f;
constexpr float kSuppressIou = 0.3f;
constexpr std::uint32_t kStrides[] = {8, 16, 32};

struct Candidate {
  float x1, y1, x2, y2, score;
};

std::uint32_t round_up(std::uint32_t v) { return (v + kMultiple - 1) / kMultiple * kMultiple; }

float iou(const Candidate& a, const Candidate& b) {
  const float iw = std::max(0.0f, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
  const float ih = std::max(0.0f, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
  const float inter = iw * ih;
  const float uni = (a.x2 - a.x1) * (a.y2 - a.y1) + (b.x2 - b.x1) * (b.y2 - b.y1) - inter;
  return uni > 0.0f ? inter / uni : 0.0f;
}

// Anchors of one stride; an output shorter than its anchors need is refused, never read past.
engine::EngineResult<void> add_candidates(const FaceOutputs& outputs, std::uint32_t stride, std::uint32_t pw,
                                          std::vector<Candidate>& out) {
  const std::string cls_name = fmt::format("cls_{}", stride);
  const std::string obj_name = fmt::format("obj_{}", stride);
  const std::string bbox_name = fmt::format("bbox_{}", stride);
  auto cls = session_output_by_name(outputs, cls_name);
  if (!cls) return std::move(cls).take_error();
  auto obj = session_output_by_name(outputs, obj_name);
  if (!obj) return std::move(obj).take_error();
  auto bbox = session_output_by_name(outputs, bbox_name);
  if (!bbox) return std::move(bbox).take_error();
  const std::size_t anchors = cls->size();
  const auto short_output = [](const std::string& name) {
    return engine::inference_error(fmt::format("얼굴 모델 출력 {} 길이가 맞지 않습니다", name));
  };
  if (obj->size() < anchors) return short_output(obj_name);
  if (bbox->size() / 4 < anchors) return short_output(bbox_name);
  const std::uint32_t columns = std::max<std::uint32_t>(1, pw / stride);
  const auto s = static_cast<float>(stride);
  for (std::size_t k = 0; k < anchors; ++k) {
    const float score = std::sqrt(std::clamp((*cls)[k], 0.0f, 1.0f) * std::clamp((*obj)[k], 0.0f, 1.0f));
    if (!(score >= kScoreThreshold)) continue;
    const auto column = static_cast<float>(k % columns);
    const auto row = static_cast<float>(k / columns);
    const float* b = bbox->data() + k * 4;
    const float cx = (column + b[0]) * s;
    const float cy = (row + b[1]) * s;
    const float w = std::exp(b[2]) * s;
    const float h = std::exp(b[3]) * s;
    out.push_back({cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, score});
  }
  return {};
}

engine::EngineResult<void> add_all_candidates(const FaceOutputs& outputs, std::uint32_t pw,
                                              std::vector<Candidate>& out) {
  for (const std::uint32_t stride : kStrides) {
    if (auto added = add_candidates(outputs, stride, pw, out); !added) return std::move(added).take_error();
  }
  return {};
}

// Candidates in pixels of rw x rh as fractions of the picture.
void to_fractions(std::vector<Candidate>& candidates, std::size_t from, std::uint32_t rw, std::uint32_t rh) {
  const auto w = static_cast<float>(rw);
  const auto h = static_cast<float>(rh);
  for (std::size_t i = from; i < candidates.size(); ++i) {
    Candidate& c = candidates[i];
    c = {c.x1 / w, c.y1 / h, c.x2 / w, c.y2 / h, c.score};
  }
}

// Highest score first (stable: equal scores keep their order), a box overlapping an accepted one by
// IoU 0.3 or more dropped, the rest clamped to 0..1. Candidates are fractions of the picture.
std::vector<Spot> suppressed_spots(std::vector<Candidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<Candidate> accepted;
  for (const Candidate& c : candidates) {
    const bool overlaps =
        std::any_of(accepted.begin(), accepted.end(), [&](const Candidate& a) { return iou(a, c) >= kSuppressIou; });
    if (!overlaps) accepted.push_back(c);
  }
  std::vector<Spot> spots;
  spots.reserve(accepted.size());
  for (const Candidate& c : accepted) {
    spots.push_back({"face", std::clamp(c.x1, 0.0f, 1.0f), std::clamp(c.y1, 0.0f, 1.0f), std::clamp(c.x2, 0.0f, 1.0f),
                     std::clamp(c.y2, 0.0f, 1.0f), true});
  }
  return spots;
}

// The tensor's rw x rh corner mirrored left to right, the padding left where it was.
void mirror_tensor(std::vector<float>& tensor, std::uint32_t pw, std::uint32_t ph, std::uint32_t rw, std::uint32_t rh) {
  for (std::size_t plane = 0; plane < 3; ++plane) {
    for (std::size_t y = 0; y < rh; ++y) {
      float* row = tensor.data() + (plane * ph + y) * pw;
      std::reverse(row, row + rw);
    }
  }
}

engine::EngineResult<FaceOutputs> run_face_model(engine::Session& face_session, std::uint32_t pw, std::uint32_t ph,
                                                 std::vector<float> tensor) {
  std::vector<engine::Tensor> inputs;
  inputs.push_back(engine::Tensor::f32({1, 3, ph, pw}, std::move(tensor)));
  auto run = face_session.run(std::move(inputs));
  if (!run) return std::move(run).take_error();
  FaceOutputs outputs;
  const auto& infos = face_session.outputs();
  for (std::size_t i = 0; i < run->size() && i < infos.size(); ++i) {
    auto* data = std::get_if<std::vector<float>>(&(*run)[i].data);
    if (data != nullptr) outputs.emplace_back(infos[i].name, std::move(*data));
  }
  return outputs;
}

}  // namespace

std::uint32_t face_long_side(std::uint32_t w, std::uint32_t h, FaceSearch search) {
  const double pixels = std::max(1.0, static_cast<double>(w) * static_cast<double>(h));
  const double wanted = search == FaceSearch::kPhoto ? kPhotoFaceEnlargement : 1.0;
  const double factor = std::min(wanted, std::sqrt(kFaceSearchPixels / pixels));
  return std::max<std::uint32_t>(1, round_sat<std::uint32_t>(static_cast<double>(std::max(w, h)) * factor));
}

engine::EngineResult<FaceInput> face_input(const image::ImageView& rgb, std::uint32_t long_side) {
  FaceInput in;
  const float scale = static_cast<float>(std::max<std::uint32_t>(long_side, 1)) /
                      static_cast<float>(std::max<std::uint32_t>({rgb.width, rgb.height, 1}));
  in.rw = std::max<std::uint32_t>(1, round_sat<std::uint32_t>(static_cast<float>(rgb.width) * scale));
  in.rh = std::max<std::uint32_t>(1, round_sat<std::uint32_t>(static_cast<float>(rgb.height) * scale));
  in.pw = round_up(in.rw);
  in.ph = round_up(in.rh);
  image::Image resized;
  image::ImageView view = rgb;
  if (in.rw != rgb.width || in.rh != rgb.height) {
    auto r = image::resize_image(rgb, in.rw, in.rh, image::Filter::Triangle);
    if (!r) return engine::image_error(r.error());
    resized = std::move(*r);
    view = resized.view();
  }
  in.tensor.assign(std::size_t{3} * in.pw * in.ph, 0.0f);
  const image::TensorNorm raw_bgr{image::ChannelOrder::Bgr, 1.0f, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
  if (auto packed = image::pack_planar(view, in.tensor, in.pw, in.ph, raw_bgr); !packed) {
    return engine::inference_error(packed.error());
  }
  return in;
}

engine::EngineResult<std::span<const float>> session_output_by_name(const FaceOutputs& outputs,
                                                                   std::string_view name) {
  for (const auto& [n, data] : outputs) {
    if (n == name) return std::span<const float>(data);
  }
  return engine::inference_error(fmt::format("얼굴 모델 출력 {} 없음", name));
}

engine::EngineResult<std::vector<Spot>> decode_faces(const FaceOutputs& outputs, std::uint32_t pw,
                                                     std::uint32_t rw, std::uint32_t rh) {
  std::vector<Candidate> candidates;
  if (auto added = add_all_candidates(outputs, pw, candidates); !added) return std::move(added).take_error();
  to_fractions(candidates, 0, rw, rh);
  return suppressed_spots(std::move(candidates));
}

FaceScales face_scales(std::uint32_t w, std::uint32_t h, FaceSearch search) {
  const std::uint32_t first = face_long_side(w, h, search);
  if (search == FaceSearch::kVideoFrame) return {first, first};
  return {first, std::max<std::uint32_t>(1, round_sat<std::uint32_t>(static_cast<float>(first) * kSecondScale))};
}

engine::EngineResult<std::vector<Spot>> detect_faces(engine::Session& face_session, const image::ImageView& rgb,
                                                     FaceScales scales) {
  std::vector<Candidate> candidates;
  const int searches = scales.second == scales.first ? 1 : 2;
  for (int k = 0; k < searches; ++k) {
    auto in = face_input(rgb, k == 0 ? scales.first : scales.second);
    if (!in) return std::move(in).take_error();
    std::vector<float> mirror = in->tensor;
    mirror_tensor(mirror, in->pw, in->ph, in->rw, in->rh);
    for (const bool mirrored : {false, true}) {
      const std::size_t from = candidates.size();
      auto outputs = run_face_model(face_session, in->pw, in->ph, std::move(mirrored ? mirror : in->tensor));
      if (!outputs) return std::move(outputs).take_error();
      if (auto added = add_all_candidates(*outputs, in->pw, candidates); !added) return std::move(added).take_error();
      if (mirrored) {
        const auto rw = static_cast<float>(in->rw);
        for (std::size_t i = from; i < candidates.size(); ++i) {
          Candidate& c = candidates[i];
          const float x1 = rw - c.x2;
          c.x2 = rw - c.x1;
          c.x1 = x1;
        }
      }
      to_fractions(candidates, from, in->rw, in->rh);
    }
  }
  return suppressed_spots(std::move(candidates));
}

}  // namespace velmora::blur
