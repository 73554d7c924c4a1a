// run_ocr: crops, width-sorted chunks, recognition over the engine's sessions.
//
// Recognition workers live for one call only. They share an atomic chunk counter (each chunk is
// taken by exactly one worker), a first-error slot and the results table, each of the two behind
// its own lock held only for one check or store; no worker holds two locks at once. A worker that
// meets an error (or an exception) stores it when the slot is empty and stops; the others finish
// the chunk in hand and take no new one. Every worker is joined before run_ocr looks at results;
// the Korean line model's readings of a Korean page's remaining lines then run on the pool.
#include "engine/ocr.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "engine/flatten_steps.hpp"
#include "engine/korean_lines.hpp"
#include "util/numeric.hpp"
#include "util/text.hpp"
#include "util/threads.hpp"

namespace velmora::engine {
namespace {

constexpr std::uint32_t kLeastKey = 8;
constexpr std::uint32_t kMostKey = 3200;
constexpr std::size_t kPoolBatch = 1;
constexpr std::size_t kSingleBatch = 8;
constexpr float kTurnRatio = 1.5f;
constexpr float kLineMargin = 0.15f;
// Corners this close (in pixels) to an upright rectangle's are an upright box.
constexpr float kLevelSlack = 0.5f;
// A turned line is cut at most this long (the recogniser reads it at 48 pixels high anyway).
constexpr float kMostTurnedSide = 2400.0f;
constexpr const char* kBatchVariable = "VELMORA_REC_BATCH";

// Blue in plane 0, every plane scaled to -1..1.
constexpr image::TensorNorm kRecognitionNorm{image::ChannelOrder::Bgr, 255.0f, {0.5f, 0.5f, 0.5f},
                                             {0.5f, 0.5f, 0.5f}};

std::uint32_t ceil_u32(float v) { return sat_cast<std::uint32_t>(std::ceil(v)); }

std::optional<std::string_view> batch_variable() {
  const char* v = std::getenv(kBatchVariable);
  return v != nullptr ? std::optional<std::string_view>(v) : std::nullopt;
}

// A line's reading, and whether the Korean line model read it and won.
struct Slot {
  std::optional<DecodedLine> line;
  bool korean_tried = false;
  bool korean_won = false;
};

// The least height of a line crop the Korean line model is handed.
constexpr std::uint32_t kKoreanLineHeight = 64;

// A digit's width over a line's height, for telling where a number lies across the line.
constexpr float kDigitAspect = 0.55f;

// What the workers of one call share.
struct SharedRead {
  // Where the Korean line model is, when this engine's lines may be read again with it, and which
  // lines it may read: not those turned a quarter (a tall box holds a digit or two, or vertical
  // text, which the line model reads as noise). Read only.
  std::optional<std::filesystem::path> korean_model;
  std::vector<bool> turned;
  // The picture and the boxes the crops were cut from: the line model is given a crop with a margin
  // above and below the box, as it loses the tops of glyphs that touch the crop's edge.
  image::ImageView picture;
  std::span<const TextBox> boxes;
  std::atomic<std::size_t> next_chunk{0};
  std::mutex error_mutex;
  std::optional<EngineError> first_error;
  std::mutex results_mutex;
  std::vector<Slot> results;

  bool failed() {
    const std::lock_guard lock(error_mutex);
    return first_error.has_value();
  }
  void fail(EngineError e) {
    const std::lock_guard lock(error_mutex);
    if (!first_error) first_error = std::move(e);
  }
  void store(std::vector<std::pair<DecodedLine, Slot>>& lines) {
    const std::lock_guard lock(results_mutex);
    for (auto& [d, slot] : lines) {
      const std::size_t at = d.index;
      slot.line = std::move(d);
      results[at] = std::move(slot);
    }
  }
};

// The box grown above and below by kLineMargin of its height, within the picture; not sideways,
// where a table cell's rules stand close to its text. A turned line grows across its own length.
TextBox with_margin(const TextBox& b, const image::ImageView& picture) {
  const float m = kLineMargin * (b.y2 - b.y1);
  TextBox out{b.x1, std::max(b.y1 - m, 0.0f), b.x2, std::min(b.y2 + m, static_cast<float>(picture.height)), b.score,
              b.corners};
  if (is_turned(b)) {
    const TextPoint across{b.corners[3].x - b.corners[0].x, b.corners[3].y - b.corners[0].y};
    for (std::size_t k = 0; k < 4; ++k) {
      const float sign = k < 2 ? -kLineMargin : kLineMargin;
      out.corners[k] = {b.corners[k].x + sign * across.x, b.corners[k].y + sign * across.y};
    }
  }
  return out;
}

// A line's height over its length, as cut: the turned rectangle's own sides when it has one.
float line_aspect(const TextBox& b) {
  if (!is_turned(b)) return (b.y2 - b.y1) / std::max(b.x2 - b.x1, 1.0f);
  const auto side = [&](std::size_t i, std::size_t j) {
    return std::hypot(b.corners[j].x - b.corners[i].x, b.corners[j].y - b.corners[i].y);
  };
  return side(0, 3) / std::max(side(0, 1), 1.0f);
}

// Reads line `d` again with the Korean line model, on its box cut again with a margin, and keeps
// the merged reading when it wins.
void read_korean(const SharedRead& shared, DecodedLine& d, Slot& slot) {
  slot.korean_tried = true;
  const TextBox& box = shared.boxes[d.index];
  const LineCrops roomy = cut_line_crops(shared.picture, std::span(&box, 1));
  if (roomy.crops.empty()) return;
  // The Korean line model reads small print far better enlarged: a line of a small scan (and the
  // jagged strokes of a black-and-white one) is brought to kKoreanLineHeight first.
  const image::Image& crop = roomy.crops.front();
  std::optional<image::Image> enlarged;
  if (crop.height() < kKoreanLineHeight) {
    const float k = static_cast<float>(kKoreanLineHeight) / static_cast<float>(crop.height());
    auto bigger = image::resize_image(crop.view(), ceil_u32(static_cast<float>(crop.width()) * k), kKoreanLineHeight,
                                      image::Filter::CatmullRom);
    if (bigger) enlarged = std::move(*bigger);
  }
  const auto korean = read_korean_line(*shared.korean_model, enlarged ? *enlarged : crop);
  if (!korean) return;
  const float digit_width = kDigitAspect * line_aspect(box) / (1.0f + 2.0f * kLineMargin);
  const auto merged = merge_korean_reading({d.text, d.confidence, d.digit_x}, d.widest_blank, *korean, digit_width);
  if (!merged) return;
  d.text = space_after_label(merged->text);
  d.confidence = merged->confidence;
  d.glyphs.clear();  // the line model's reading says nothing of where its characters stand
  slot.korean_won = true;
}

// Reads one chunk; lines the installed recogniser cannot have right are read again by the Korean
// line model.
EngineResult<std::vector<std::pair<DecodedLine, Slot>>> read_chunk(const OnnxEngine& engine, Session& session,
                                                                   std::span<const std::size_t> chunk,
                                                                   std::span<const image::Image> crops, std::uint32_t hr,
                                                                   const SharedRead& shared) {
  auto lines = recognize_lines(engine, session, chunk, crops, hr);
  if (!lines) return std::move(lines).error();
  std::vector<std::pair<DecodedLine, Slot>> out;
  out.reserve(lines->size());
  for (DecodedLine& d : *lines) {
    Slot slot;
    if (shared.korean_model && !shared.turned[d.index] && wants_korean_reading(d.text, d.confidence, d.widest_blank)) {
      read_korean(shared, d, slot);
    }
    out.emplace_back(std::move(d), std::move(slot));
  }
  return out;
}

// On a page the first readings showed Korean, every other line that may hold Hangul (a count read
// unsurely among them) is read by the Korean line model too, spread over the pool.
void read_rest_as_korean(SharedRead& shared) {
  if (!shared.korean_model) return;
  const bool korean_page = std::any_of(shared.results.begin(), shared.results.end(), [](const Slot& s) { return s.korean_won; });
  if (!korean_page) return;
  std::vector<std::size_t> rest;
  for (std::size_t i = 0; i < shared.results.size(); ++i) {
    const Slot& s = shared.results[i];
    if (s.line && !s.korean_tried && !shared.turned[i] &&
        (may_hold_hangul(s.line->text) || count_may_hide_a_unit(s.line->text, s.line->confidence))) {
      rest.push_back(i);
    }
  }
  tbb::parallel_for(std::size_t{0}, rest.size(), [&](std::size_t k) {
    Slot& slot = shared.results[rest[k]];
    read_korean(shared, *slot.line, slot);
  });
}

void recognition_worker(const OnnxEngine& engine, Session& session,
                        const std::vector<std::vector<std::size_t>>& chunks,
                        std::span<const image::Image> crops, std::uint32_t hr, SharedRead& shared) {
  try {
    for (std::size_t c = shared.next_chunk.fetch_add(1); c < chunks.size(); c = shared.next_chunk.fetch_add(1)) {
      if (shared.failed()) return;
      auto lines = read_chunk(engine, session, chunks[c], crops, hr, shared);
      if (!lines) {
        shared.fail(std::move(lines).error());
        return;
      }
      shared.store(*lines);
    }
  } catch (...) {
    shared.fail(inference_error(threads::current_exception_text()));
  }
}

// Reads every chunk: on this thread with one session, else on one worker per session.
std::optional<EngineError> recognize_all(const OnnxEngine& engine, std::span<Session* const> sessions,
                                         const std::vector<std::vector<std::size_t>>& chunks,
                                         std::span<const image::Image> crops, std::uint32_t hr,
                                         SharedRead& shared) {
  if (sessions.size() == 1) {
    for (const auto& chunk : chunks) {
      auto lines = read_chunk(engine, *sessions[0], chunk, crops, hr, shared);
      if (!lines) return std::move(lines).error();
      shared.store(*lines);
    }
    return std::nullopt;
  }
  std::vector<std::thread> workers;
  workers.reserve(sessions.size());
  try {
    for (Session* session : sessions) {
      workers.push_back(threads::start_thread("ocr-recognition", [&engine, session, &chunks, crops, hr, &shared] {
        recognition_worker(engine, *session, chunks, crops, hr, shared);
      }));
    }
  } catch (...) {
    // A worker that cannot start ends the read; those started stop after their chunk.
    shared.fail(inference_error(threads::current_exception_text()));
  }
  for (std::thread& w : workers) w.join();
  const std::lock_guard lock(shared.error_mutex);
  return shared.first_error;
}

}  // namespace

std::uint32_t width_key(std::uint32_t width, std::uint32_t height, std::uint32_t hr) {
  const float scaled = std::ceil(static_cast<float>(width) * static_cast<float>(hr) /
                                 static_cast<float>(std::max<std::uint32_t>(height, 1)));
  return std::clamp(sat_cast<std::uint32_t>(scaled), kLeastKey, kMostKey);
}

std::size_t rec_batch_size(std::optional<std::string_view> env_value, bool has_pool) {
  if (env_value) {
    if (const auto parsed = text::parse_unsigned_decimal(*env_value)) {
      return std::max<std::uint64_t>(*parsed, 1);
    }
  }
  return has_pool ? kPoolBatch : kSingleBatch;
}

std::size_t rec_session_count(std::size_t chunks, std::size_t pool_size) {
  return std::min(std::max<std::size_t>(chunks, 1), 1 + pool_size);
}

bool is_turned(const TextBox& box) {
  const auto& c = box.corners;
  return std::fabs(c[1].y - c[0].y) > kLevelSlack || std::fabs(c[3].x - c[0].x) > kLevelSlack;
}

LineCrops cut_line_crops(const image::ImageView& picture, std::span<const TextBox> boxes) {
  LineCrops out;
  const auto w = std::int64_t{picture.width};
  const auto h = std::int64_t{picture.height};
  for (const TextBox& box : boxes) {
    image::Image crop;
    if (is_turned(box)) {
      // Along the line's own rectangle: an upright box around a long tilted line holds its
      // neighbours' ends above and below.
      const auto& c = box.corners;
      const float length = std::hypot(c[1].x - c[0].x, c[1].y - c[0].y);
      const float height = std::hypot(c[3].x - c[0].x, c[3].y - c[0].y);
      const float k = std::min(1.0f, kMostTurnedSide / std::max(length, height));
      const std::uint32_t cw = ceil_u32(length * k);
      const std::uint32_t ch = ceil_u32(height * k);
      if (cw <= 1 || ch <= 1) continue;
      const Quad quad = {QuadPoint{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}};
      auto warped = detail::warp_quad(picture, quad, cw, ch);
      if (!warped) continue;
      crop = std::move(*warped);
    } else {
      const std::int64_t left = floor_sat<std::uint32_t>(box.x1);
      const std::int64_t top = floor_sat<std::uint32_t>(box.y1);
      const std::int64_t right = ceil_u32(box.x2);
      const std::int64_t bottom = ceil_u32(box.y2);
      const std::int64_t cw = std::max<std::int64_t>(std::min(w, right) - left, 0);
      const std::int64_t ch = std::max<std::int64_t>(std::min(h, bottom) - top, 0);
      if (cw <= 1 || ch <= 1) continue;
      const image::ImageView part =
          image::crop_view(picture, static_cast<std::uint32_t>(std::min(left, w)),
                           static_cast<std::uint32_t>(std::min(top, h)),
                           static_cast<std::uint32_t>(std::min(w - left, cw)),
                           static_cast<std::uint32_t>(std::min(h - top, ch)));
      crop = image::convert_image(part, image::PixelFormat::Rgb8);
    }
    const bool turn = static_cast<float>(crop.height()) / static_cast<float>(crop.width()) >= kTurnRatio;
    if (turn) crop = image::rotate_image(crop.view(), 270);
    out.crops.push_back(std::move(crop));
    out.boxes.push_back(box);
    out.turned.push_back(turn);
  }
  return out;
}

EngineResult<std::vector<DecodedLine>> recognize_lines(const OnnxEngine& engine, Session& session,
                                                       std::span<const std::size_t> chunk,
                                                       std::span<const image::Image> crops,
                                                       std::uint32_t hr) {
  std::vector<std::uint32_t> keys;
  keys.reserve(chunk.size());
  for (const std::size_t i : chunk) keys.push_back(width_key(crops[i].width(), crops[i].height(), hr));
  const std::uint32_t wb = std::max({keys.empty() ? 0u : *std::max_element(keys.begin(), keys.end()),
                                     engine.card.input.width, hr});
  const std::size_t item = std::size_t{3} * hr * wb;
  std::vector<float> tensor(item * chunk.size(), 0.0f);
  for (std::size_t j = 0; j < chunk.size(); ++j) {
    auto resized = image::resize_image(crops[chunk[j]].view(), keys[j], hr, image::Filter::Triangle);
    if (!resized) return image_error(resized.error());
    auto packed = image::pack_planar(resized->view(), std::span<float>(tensor).subspan(j * item, item), wb,
                                     hr, kRecognitionNorm);
    if (!packed) return image_error(packed.error());
  }

  const std::vector<std::int64_t> shape{static_cast<std::int64_t>(chunk.size()), 3, hr, wb};
  auto output = run_session(session, shape, std::move(tensor));
  if (!output) return std::move(output).error();
  if (output->shape.size() != 3) {
    return inference_error(fmt::format("인식 출력 쉐이프 오류: {}", shape_text(output->shape)));
  }
  const auto steps = static_cast<std::size_t>(std::max<std::int64_t>(output->shape[1], 0));
  const auto classes = static_cast<std::size_t>(std::max<std::int64_t>(output->shape[2], 0));
  if (classes != engine.dictionary.size()) {
    return config_error(fmt::format(
        "문자 사전 크기 불일치: 모델 출력 {} 클래스, 사전 {} (blank+문자+공백). dict_file 을 확인하세요.",
        output->shape[2], engine.dictionary.size()));
  }
  std::vector<DecodedLine> lines;
  lines.reserve(chunk.size());
  const std::size_t per_item = steps * classes;
  for (std::size_t j = 0; j < chunk.size(); ++j) {
    if (output->data.size() < (j + 1) * per_item) return inference_error("인식 출력 길이 오류");
    // Steps stand for equal bands of the tensor's columns; the crop fills the first keys[j] of them.
    const std::size_t own_steps = (std::size_t{keys[j]} * steps + wb - 1) / wb;
    const auto scores = std::span<const float>(output->data).subspan(j * per_item, per_item);
    CtcText decoded = ctc_greedy_decode(scores, steps, classes, engine.dictionary, own_steps);
    const float blank = static_cast<float>(decoded.widest_blank) * static_cast<float>(wb) /
                        static_cast<float>(std::max<std::size_t>(steps, 1) * hr);
    std::vector<float> digit_x;
    digit_x.reserve(decoded.digit_steps.size());
    for (const std::size_t t : decoded.digit_steps) {
      digit_x.push_back((static_cast<float>(t) + 0.5f) * static_cast<float>(wb) /
                        static_cast<float>(std::max<std::size_t>(steps, 1)) / static_cast<float>(std::max(keys[j], 1u)));
    }
    const float crop_steps = static_cast<float>(keys[j]) * static_cast<float>(steps) / static_cast<float>(wb);
    auto glyphs = ctc_glyph_shares(scores, steps, classes, engine.dictionary, crop_steps, decoded.text);
    lines.push_back(
        {chunk[j], std::move(decoded.text), decoded.confidence, blank, std::move(digit_x), std::move(glyphs)});
  }
  return lines;
}

EngineResult<OcrRead> run_ocr(const OnnxEngine& engine, const image::ImageView& picture) {
  auto detected = detect_text_boxes(engine, picture);
  if (!detected) return std::move(detected).error();
  return read_detected(engine, picture, *detected);
}

EngineResult<OcrRead> read_detected(const OnnxEngine& engine, const image::ImageView& picture,
                                    const DetectedText& detected) {
  if (!engine.session) return config_error("텍스트 인식 모델이 로드되지 않았습니다");
  const LineCrops cut = cut_line_crops(picture, detected.boxes);
  const std::uint32_t hr = engine.card.input.height == 0 ? 1 : engine.card.input.height;

  std::vector<std::size_t> order(cut.crops.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<std::uint32_t> keys;
  keys.reserve(cut.crops.size());
  for (const image::Image& crop : cut.crops) keys.push_back(width_key(crop.width(), crop.height(), hr));
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

  const std::size_t batch = rec_batch_size(batch_variable(), !engine.rec_pool.empty());
  std::vector<std::vector<std::size_t>> chunks;
  for (std::size_t i = 0; i < order.size(); i += batch) {
    chunks.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(i),
                        order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), i + batch)));
  }
  std::vector<Session*> sessions{engine.session.get()};
  for (const auto& s : engine.rec_pool) sessions.push_back(s.get());
  sessions.resize(rec_session_count(chunks.size(), engine.rec_pool.size()));

  SharedRead shared;
  shared.korean_model = korean_line_model_for(engine);
  shared.turned = cut.turned;
  shared.picture = picture;
  std::vector<TextBox> roomy_boxes;
  if (shared.korean_model) {
    roomy_boxes.reserve(cut.boxes.size());
    for (const TextBox& b : cut.boxes) roomy_boxes.push_back(with_margin(b, picture));
  }
  shared.boxes = roomy_boxes;
  shared.results.resize(cut.crops.size());
  if (auto error = recognize_all(engine, sessions, chunks, cut.crops, hr, shared)) return std::move(*error);
  read_rest_as_korean(shared);

  OcrRead read{{}, detected.scale};
  const auto w = static_cast<float>(picture.width);
  const auto h = static_cast<float>(picture.height);
  for (std::size_t i = 0; i < cut.boxes.size(); ++i) {
    Slot& slot = shared.results[i];
    if (!slot.line || slot.line->text.empty()) continue;
    const TextBox& b = cut.boxes[i];
    // A crop turned a quarter reads down the box: its glyphs stand across the line's height.
    if (cut.turned[i]) slot.line->glyphs.clear();
    read.lines.push_back({std::move(slot.line->text), slot.line->confidence, b.x1 / w, b.y1 / h, b.x2 / w, b.y2 / h,
                          std::move(slot.line->glyphs)});
  }
  return read;
}

}  // namespace velmora::engine
