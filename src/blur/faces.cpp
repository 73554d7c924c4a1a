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
constexpr float kYuNetThreshold = 0.6f;
constexpr float kCenterFaceThreshold = 0.45f;
// Below the threshold, down to these, a small face at the first size is a doubt looked at again
// closer (kCloser): CenterFace scores nearly every small face it misses from 0.05 up, and few other
// things.
constexpr float kYuNetDoubt = 0.3f;
constexpr float kCenterFaceDoubt = 0.05f;
constexpr float kSuppressIou = 0.3f;
constexpr std::uint32_t kStrides[] = {8, 16, 32};
// CenterFace's maps are a quarter of its input.
constexpr std::uint32_t kCenterFaceStride = 4;
// A searched size larger than a tile is searched in tiles of at most kTile px a side, sized to the
// picture, that overlap by more than the faces the size is searched for (a larger one is found whole
// at the next, quartered, size); a box that touches a cut between two tiles is left to the tile
// that holds it whole.
constexpr std::uint32_t kTile = 2240;
constexpr std::uint32_t kOverlap = 128;
constexpr float kCutMargin = 2.0f;
// A doubt is looked at again in a square of kDoubtContext times its size around it (at least
// kDoubtCrop px of the first size); doubts larger than kDoubtLargest px at the first size were seen
// well enough there.
constexpr float kDoubtContext = 3.0f;
constexpr float kDoubtCrop = 32.0f;
constexpr float kDoubtLargest = 64.0f;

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

engine::EngineError short_output(std::string_view name) {
  return engine::inference_error(fmt::format("얼굴 모델 출력 {} 길이가 맞지 않습니다", name));
}

// YuNet anchors of one stride; an output shorter than its anchors need is refused, never read past.
engine::EngineResult<void> add_yunet(const FaceOutputs& outputs, std::uint32_t stride, std::uint32_t pw,
                                     float floor, std::vector<Candidate>& out) {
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
  if (obj->size() < anchors) return short_output(obj_name);
  if (bbox->size() / 4 < anchors) return short_output(bbox_name);
  const std::uint32_t columns = std::max<std::uint32_t>(1, pw / stride);
  const auto s = static_cast<float>(stride);
  for (std::size_t k = 0; k < anchors; ++k) {
    const float score = std::sqrt(std::clamp((*cls)[k], 0.0f, 1.0f) * std::clamp((*obj)[k], 0.0f, 1.0f));
    if (!(score >= floor)) continue;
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

// CenterFace: a face centred on each heatmap cell at or above `floor`, its height and width
// exp(scale) * 4 and its centre moved by the cell's offsets (row first).
engine::EngineResult<void> add_centerface(const FaceOutputs& outputs, std::uint32_t pw, std::uint32_t ph,
                                          float floor, std::vector<Candidate>& out) {
  auto heat = session_output_by_name(outputs, "537");
  if (!heat) return std::move(heat).take_error();
  auto scale = session_output_by_name(outputs, "538");
  if (!scale) return std::move(scale).take_error();
  auto offset = session_output_by_name(outputs, "539");
  if (!offset) return std::move(offset).take_error();
  const std::size_t mw = pw / kCenterFaceStride;
  const std::size_t cells = mw * (ph / kCenterFaceStride);
  if (heat->size() < cells) return short_output("537");
  if (scale->size() < 2 * cells) return short_output("538");
  if (offset->size() < 2 * cells) return short_output("539");
  const auto s = static_cast<float>(kCenterFaceStride);
  for (std::size_t k = 0; k < cells; ++k) {
    const float score = (*heat)[k];
    if (!(score >= floor)) continue;
    const float h = std::exp((*scale)[k]) * s;
    const float w = std::exp((*scale)[cells + k]) * s;
    const float cy = (static_cast<float>(k / mw) + (*offset)[k] + 0.5f) * s;
    const float cx = (static_cast<float>(k % mw) + (*offset)[cells + k] + 0.5f) * s;
    out.push_back({cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, std::min(score, 1.0f)});
  }
  return {};
}

engine::EngineResult<void> add_all_candidates(const FaceOutputs& outputs, std::uint32_t pw, std::uint32_t ph,
                                              FaceModelKind kind, float floor, std::vector<Candidate>& out) {
  if (kind == FaceModelKind::kCenterFace) return add_centerface(outputs, pw, ph, floor, out);
  for (const std::uint32_t stride : kStrides) {
    if (auto added = add_yunet(outputs, stride, pw, floor, out); !added) return std::move(added).take_error();
  }
  return {};
}

float threshold(FaceModelKind kind) {
  return kind == FaceModelKind::kCenterFace ? kCenterFaceThreshold : kYuNetThreshold;
}

float doubt_floor(FaceModelKind kind) {
  return kind == FaceModelKind::kCenterFace ? kCenterFaceDoubt : kYuNetDoubt;
}

bool holds_centre(const Candidate& outer, const Candidate& inner) {
  const float cx = (inner.x1 + inner.x2) / 2, cy = (inner.y1 + inner.y2) / 2;
  return outer.x1 <= cx && cx <= outer.x2 && outer.y1 <= cy && cy <= outer.y2;
}

// One face seen at two sizes of the search: boxes that overlap by IoU 0.3 or more, or of which each
// holds the other's centre (a box of one size around a smaller one of another overlaps it little).
bool same_face(const Candidate& a, const Candidate& b) {
  return iou(a, b) >= kSuppressIou || (holds_centre(a, b) && holds_centre(b, a));
}

// Highest score first (stable: equal scores keep their order), a box of the same face as an accepted
// one dropped.
std::vector<Candidate> suppressed(std::vector<Candidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<Candidate> accepted;
  for (const Candidate& c : candidates) {
    const bool overlaps =
        std::any_of(accepted.begin(), accepted.end(), [&](const Candidate& a) { return same_face(a, c); });
    if (!overlaps) accepted.push_back(c);
  }
  return accepted;
}

// The suppressed candidates as spots clamped to 0..1. Candidates are fractions of the picture.
std::vector<Spot> suppressed_spots(std::vector<Candidate> candidates) {
  const std::vector<Candidate> accepted = suppressed(std::move(candidates));
  std::vector<Spot> spots;
  spots.reserve(accepted.size());
  for (const Candidate& c : accepted) {
    spots.push_back({"face", std::clamp(c.x1, 0.0f, 1.0f), std::clamp(c.y1, 0.0f, 1.0f), std::clamp(c.x2, 0.0f, 1.0f),
                     std::clamp(c.y2, 0.0f, 1.0f), true});
  }
  return spots;
}

image::TensorNorm raw_planes(FaceModelKind kind) {
  const auto order = kind == FaceModelKind::kCenterFace ? image::ChannelOrder::Rgb : image::ChannelOrder::Bgr;
  return {order, 1.0f, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
}

// A tw x th tile of `level` at (x, y) in a zero-padded tensor.
engine::EngineResult<FaceInput> tile_input(const image::ImageView& level, std::uint32_t x, std::uint32_t y,
                                           std::uint32_t tw, std::uint32_t th, FaceModelKind kind) {
  FaceInput in;
  in.rw = tw;
  in.rh = th;
  in.pw = round_up(tw);
  in.ph = round_up(th);
  in.tensor.assign(std::size_t{3} * in.pw * in.ph, 0.0f);
  const image::ImageView tile = image::crop_view(level, x, y, tw, th);
  if (auto packed = image::pack_planar(tile, in.tensor, in.pw, in.ph, raw_planes(kind)); !packed) {
    return engine::inference_error(packed.error());
  }
  return in;
}

engine::EngineResult<FaceOutputs> run_face_model(engine::Session& session, FaceInput& in) {
  std::vector<engine::Tensor> inputs;
  inputs.push_back(engine::Tensor::f32({1, 3, in.ph, in.pw}, std::move(in.tensor)));
  auto run = session.run(std::move(inputs));
  if (!run) return std::move(run).take_error();
  FaceOutputs outputs;
  const auto& infos = session.outputs();
  for (std::size_t i = 0; i < run->size() && i < infos.size(); ++i) {
    auto* data = std::get_if<std::vector<float>>(&(*run)[i].data);
    if (data != nullptr) outputs.emplace_back(infos[i].name, std::move(*data));
  }
  return outputs;
}

// The tiles along a side of `side` px: as few as hold it with at most kTile px each and overlaps of at
// least kOverlap, all of one length, starting on the 32-px grid so every tile sees the picture on the
// same anchor grid. Answers the starts and the length.
std::pair<std::vector<std::uint32_t>, std::uint32_t> tile_starts(std::uint32_t side) {
  const std::uint32_t padded = round_up(side);
  if (padded <= kTile) return {{0}, padded};
  // One grid step more overlap than asked, as starts are rounded down to the grid.
  const std::uint32_t overlap = kOverlap + kMultiple;
  const std::uint32_t n = (padded - overlap + (kTile - overlap) - 1) / (kTile - overlap);
  const std::uint32_t length = std::min(kTile, round_up((padded + (n - 1) * overlap + n - 1) / n));
  std::vector<std::uint32_t> starts;
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    starts.push_back(static_cast<std::uint32_t>(std::uint64_t{i} * (padded - length) / (n - 1)) / kMultiple * kMultiple);
  }
  starts.push_back(padded - length);
  return {starts, length};
}

// Every tile of one searched size, scored from `floor` up; candidates in fractions of the picture,
// turned back left to right when the size was searched mirrored.
engine::EngineResult<void> search_level(const FaceDetector& face, const image::ImageView& level, bool mirrored,
                                        float floor, std::vector<Candidate>& out) {
  const auto [xs, tile_w] = tile_starts(level.width);
  const auto [ys, tile_h] = tile_starts(level.height);
  const auto lw = static_cast<float>(level.width);
  const auto lh = static_cast<float>(level.height);
  for (const std::uint32_t y : ys) {
    for (const std::uint32_t x : xs) {
      const std::uint32_t tw = std::min(tile_w, level.width - x);
      const std::uint32_t th = std::min(tile_h, level.height - y);
      auto in = tile_input(level, x, y, tw, th, face.kind);
      if (!in) return std::move(in).take_error();
      auto outputs = run_face_model(*face.session, *in);
      if (!outputs) return std::move(outputs).take_error();
      std::vector<Candidate> found;
      if (auto added = add_all_candidates(*outputs, in->pw, in->ph, face.kind, floor, found); !added) {
        return std::move(added).take_error();
      }
      const bool cut_left = x > 0, cut_top = y > 0;
      const bool cut_right = x + tw < level.width, cut_bottom = y + th < level.height;
      for (const Candidate& c : found) {
        if ((cut_left && c.x1 < kCutMargin) || (cut_top && c.y1 < kCutMargin) ||
            (cut_right && c.x2 > static_cast<float>(tw) - kCutMargin) ||
            (cut_bottom && c.y2 > static_cast<float>(th) - kCutMargin)) {
          continue;
        }
        const auto fx = static_cast<float>(x);
        const auto fy = static_cast<float>(y);
        Candidate f{(c.x1 + fx) / lw, (c.y1 + fy) / lh, (c.x2 + fx) / lw, (c.y2 + fy) / lh, c.score};
        if (mirrored) f = {1.0f - f.x2, f.y1, 1.0f - f.x1, f.y2, f.score};
        out.push_back(f);
      }
    }
  }
  return {};
}

image::Image mirror_image(const image::ImageView& picture) {
  image::Image out = image::copy_image(picture);
  for (std::uint32_t y = 0; y < out.height(); ++y) {
    std::uint8_t* row = out.row(y);
    for (std::uint32_t a = 0, b = out.width() - 1; a < b; ++a, --b) {
      std::swap_ranges(row + std::size_t{a} * 3, row + std::size_t{a} * 3 + 3, row + std::size_t{b} * 3);
    }
  }
  return out;
}

std::uint32_t scaled_side(std::uint32_t side, float scale) {
  return std::max<std::uint32_t>(1, round_sat<std::uint32_t>(static_cast<float>(side) * scale));
}

// A doubt seen at `first` times the picture's size, looked at again in a square around it of
// kDoubtContext times its size at `factor` times the picture's size: the faces found there at the
// threshold of which the doubt holds the centre or that hold the doubt's, in fractions of the picture.
engine::EngineResult<void> look_closer(const FaceDetector& face, const image::ImageView& rgb, const Candidate& doubt,
                                       float first, float factor, bool mirrored_too, std::vector<Candidate>& out) {
  const auto pw = static_cast<float>(rgb.width);
  const auto ph = static_cast<float>(rgb.height);
  const float cx = (doubt.x1 + doubt.x2) / 2 * pw;
  const float cy = (doubt.y1 + doubt.y2) / 2 * ph;
  const float size = std::max((doubt.x2 - doubt.x1) * pw, (doubt.y2 - doubt.y1) * ph);
  const float half = std::max(kDoubtContext * size, kDoubtCrop / first) / 2;
  const auto x0 = static_cast<std::uint32_t>(std::clamp(std::floor(cx - half), 0.0f, pw - 1));
  const auto y0 = static_cast<std::uint32_t>(std::clamp(std::floor(cy - half), 0.0f, ph - 1));
  const auto x1 = static_cast<std::uint32_t>(std::clamp(std::ceil(cx + half), static_cast<float>(x0 + 1), pw));
  const auto y1 = static_cast<std::uint32_t>(std::clamp(std::ceil(cy + half), static_cast<float>(y0 + 1), ph));
  const image::ImageView crop = image::crop_view(rgb, x0, y0, x1 - x0, y1 - y0);
  auto closer = image::resize_image(crop, scaled_side(crop.width, factor), scaled_side(crop.height, factor),
                                    image::Filter::Triangle);
  if (!closer) return engine::image_error(closer.error());
  std::vector<Candidate> found;
  if (auto searched = search_level(face, closer->view(), false, threshold(face.kind), found); !searched) {
    return std::move(searched).take_error();
  }
  if (mirrored_too) {
    const image::Image mirror = mirror_image(closer->view());
    if (auto searched = search_level(face, mirror.view(), true, threshold(face.kind), found); !searched) {
      return std::move(searched).take_error();
    }
  }
  // search_level answers fractions of the crop.
  const auto cw = static_cast<float>(crop.width);
  const auto ch = static_cast<float>(crop.height);
  const auto fx = static_cast<float>(x0);
  const auto fy = static_cast<float>(y0);
  for (const Candidate& c : found) {
    const Candidate f{(c.x1 * cw + fx) / pw, (c.y1 * ch + fy) / ph, (c.x2 * cw + fx) / pw, (c.y2 * ch + fy) / ph, c.score};
    if (holds_centre(f, doubt) || holds_centre(doubt, f)) out.push_back(f);
  }
  return {};
}

}  // namespace

FacePlan face_plan(std::uint32_t w, std::uint32_t h, FaceSearch search, FaceModelKind kind) {
  const double pixels = std::max(1.0, static_cast<double>(w) * static_cast<double>(h));
  FacePlan plan;
  if (search == FaceSearch::kPhoto) {
    const PhotoSearchPixels area = kind == FaceModelKind::kCenterFace ? kCenterFacePhotoPixels : kYuNetPhotoPixels;
    const double enlarged = std::clamp(std::sqrt(area.enlarged / pixels), 1.0, double{kPhotoEnlargement});
    plan.scales.push_back(static_cast<float>(std::min(enlarged, std::sqrt(area.most / pixels))));
  } else {
    const double enlarged = kind == FaceModelKind::kCenterFace ? 1.0 : double{kYuNetFrameEnlargement};
    plan.scales.push_back(static_cast<float>(std::min(enlarged, std::sqrt(kFrameSearchPixels / pixels))));
  }
  plan.closer = kCloser;
  plan.mirror_pixels = search == FaceSearch::kPhoto ? kPhotoMirrorPixels : 0.0;
  const float step = search == FaceSearch::kPhoto ? kPhotoNextLevel : kNextLevel;
  const auto long_side = static_cast<float>(std::max(w, h));
  for (float next = plan.scales.back() * step; long_side * next >= static_cast<float>(kSmallestLevel); next *= step) {
    plan.scales.push_back(next);
  }
  return plan;
}

std::uint32_t face_long_side(std::uint32_t w, std::uint32_t h, FaceSearch search, FaceModelKind kind) {
  return scaled_side(std::max(w, h), face_plan(w, h, search, kind).scales.front());
}

engine::EngineResult<FaceInput> face_input(const image::ImageView& rgb, std::uint32_t long_side, FaceModelKind kind) {
  const float scale = static_cast<float>(std::max<std::uint32_t>(long_side, 1)) /
                      static_cast<float>(std::max<std::uint32_t>({rgb.width, rgb.height, 1}));
  const std::uint32_t rw = scaled_side(rgb.width, scale);
  const std::uint32_t rh = scaled_side(rgb.height, scale);
  if (rw == rgb.width && rh == rgb.height) return tile_input(rgb, 0, 0, rw, rh, kind);
  auto resized = image::resize_image(rgb, rw, rh, image::Filter::Triangle);
  if (!resized) return engine::image_error(resized.error());
  return tile_input(resized->view(), 0, 0, rw, rh, kind);
}

engine::EngineResult<std::span<const float>> session_output_by_name(const FaceOutputs& outputs,
                                                                   std::string_view name) {
  for (const auto& [n, data] : outputs) {
    if (n == name) return std::span<const float>(data);
  }
  return engine::inference_error(fmt::format("얼굴 모델 출력 {} 없음", name));
}

engine::EngineResult<std::vector<Spot>> decode_faces(const FaceOutputs& outputs, std::uint32_t pw, std::uint32_t ph,
                                                     std::uint32_t rw, std::uint32_t rh, FaceModelKind kind) {
  std::vector<Candidate> candidates;
  if (auto added = add_all_candidates(outputs, pw, ph, kind, threshold(kind), candidates); !added) {
    return std::move(added).take_error();
  }
  const auto w = static_cast<float>(rw);
  const auto h = static_cast<float>(rh);
  for (Candidate& c : candidates) c = {c.x1 / w, c.y1 / h, c.x2 / w, c.y2 / h, c.score};
  return suppressed_spots(std::move(candidates));
}

engine::EngineResult<std::vector<Spot>> detect_faces(const FaceDetector& face, const image::ImageView& rgb,
                                                     const FacePlan& plan) {
  const float accept = threshold(face.kind);
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < plan.scales.size(); ++i) {
    const float scale = plan.scales[i];
    const std::uint32_t lw = scaled_side(rgb.width, scale);
    const std::uint32_t lh = scaled_side(rgb.height, scale);
    image::Image resized;
    image::ImageView level = rgb;
    if (lw != rgb.width || lh != rgb.height) {
      auto r = image::resize_image(rgb, lw, lh, image::Filter::Triangle);
      if (!r) return engine::image_error(r.error());
      resized = std::move(*r);
      level = resized.view();
    }
    const float floor = i == 0 && plan.closer > 0.0f ? doubt_floor(face.kind) : accept;
    if (auto searched = search_level(face, level, false, floor, candidates); !searched) {
      return std::move(searched).take_error();
    }
    // The mirror image is searched with the same tiles, so a photo and its mirror give the same faces.
    if (static_cast<double>(lw) * lh <= plan.mirror_pixels) {
      const image::Image mirror = mirror_image(level);
      if (auto searched = search_level(face, mirror.view(), true, floor, candidates); !searched) {
        return std::move(searched).take_error();
      }
    }
  }
  // Doubts no surer box holds are looked at again closer; what they show there is taken as found,
  // but for parts of a face found already (closer, a face's eyes or mouth can pass for a face).
  std::vector<Candidate> faces;
  std::vector<Candidate> doubts;
  for (const Candidate& c : suppressed(std::move(candidates))) (c.score >= accept ? faces : doubts).push_back(c);
  const auto inside_found = [&](const Candidate& c) {
    return std::any_of(faces.begin(), faces.end(), [&](const Candidate& f) { return holds_centre(f, c); });
  };
  const float first = plan.scales.empty() ? 1.0f : plan.scales.front();
  const bool mirrored = static_cast<double>(scaled_side(rgb.width, first)) * scaled_side(rgb.height, first) <= plan.mirror_pixels;
  std::vector<Candidate> seen;
  for (const Candidate& d : doubts) {
    const float size = std::max((d.x2 - d.x1) * static_cast<float>(rgb.width), (d.y2 - d.y1) * static_cast<float>(rgb.height));
    if (size * first > kDoubtLargest || inside_found(d)) continue;
    if (auto looked = look_closer(face, rgb, d, first, first * plan.closer, mirrored, seen); !looked) {
      return std::move(looked).take_error();
    }
  }
  std::erase_if(seen, inside_found);
  faces.insert(faces.end(), seen.begin(), seen.end());
  return suppressed_spots(std::move(faces));
}

}  // namespace velmora::blur
