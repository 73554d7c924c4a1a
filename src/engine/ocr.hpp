#pragma once
// OCR: the text boxes of a picture (text_detection.hpp) cut out, read by the recognition model in
// batches of similar width over the engine's recognition sessions, and decoded against the
// character dictionary with a greedy CTC decoder; then the reading of run_model's OCR branch
// (deskew, a zoomed second read of small text on large pictures, the joined text).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/onnx_engine.hpp"
#include "engine/model_output.hpp"
#include "engine/session.hpp"
#include "engine/text_detection.hpp"
#include "image/image.hpp"

namespace velmora::engine {

// ---- Planning -----------------------------------------------------------------------------------

// A crop's width once scaled to height `hr`: ceil(w * hr / max(h, 1)) clamped to 8..3200.
std::uint32_t width_key(std::uint32_t width, std::uint32_t height, std::uint32_t hr);

// Lines per recognition run: VELMORA_REC_BATCH when it is an unsigned decimal number (0 counts as
// 1), else 1 when the engine has a recognition pool and 8 when it has not.
std::size_t rec_batch_size(std::optional<std::string_view> env_value, bool has_pool);

// Sessions that read a call's chunks: min(max(chunks, 1), 1 + pool size).
std::size_t rec_session_count(std::size_t chunks, std::size_t pool_size);

// Whether the box's corners show a turned rectangle (a tilted line) rather than its upright box;
// boxes made without corners are upright.
bool is_turned(const TextBox& box);

// The cut-out lines of a picture, parallel to the boxes they were cut from (index = line index).
// A turned line is cut along its own rectangle (sampled bilinearly, at most 2400 pixels long), any
// other box upright. Boxes narrower or lower than 2 pixels after flooring and ceiling are dropped;
// crops at least 1.5 times as high as wide are turned a quarter counter-clockwise. Crops are
// 8-bit RGB.
struct LineCrops {
  std::vector<image::Image> crops;
  std::vector<TextBox> boxes;
  std::vector<bool> turned;  // the crop was turned a quarter
};
LineCrops cut_line_crops(const image::ImageView& picture, std::span<const TextBox> boxes);

// ---- Recognition --------------------------------------------------------------------------------

struct DecodedLine {
  std::size_t index = 0;  // line index
  std::string text;
  float confidence = 0.0f;
  // The longest run of blank steps, in line heights: glyphs the recogniser has no class for (Hangul
  // for a Chinese recogniser) leave such a run where they stand.
  float widest_blank = 0.0f;
  // Where each ASCII digit of `text` was read, in order: its step's centre as a fraction of the
  // crop's width.
  std::vector<float> digit_x;
  // Each character's extent along the crop, shares of its width (ctc_glyph_shares); empty when
  // not known.
  std::vector<std::pair<float, float>> glyphs{};
};

// Reads the crops of one chunk (line indices) in one run of `session`: each resized to its width
// key x hr at the left of a zero tensor as wide as the widest key (at least the card's width and
// hr), BGR planes as (v / 255 - 0.5) * 2. Errors: the session's, Inference "인식 출력 쉐이프 오류:
// {shape}" for an output that is not 3-D, Config on a class count other than the dictionary's,
// Inference "인식 출력 길이 오류" for an output shorter than the chunk needs.
EngineResult<std::vector<DecodedLine>> recognize_lines(const OnnxEngine& engine, Session& session,
                                                       std::span<const std::size_t> chunk,
                                                       std::span<const image::Image> crops,
                                                       std::uint32_t hr);

struct CtcText {
  std::string text;
  float confidence = 0.0f;  // mean best score of the kept steps, 0 when none
  std::size_t widest_blank = 0;  // the longest run of steps whose best class is the blank
  std::vector<std::size_t> digit_steps;  // the step of each ASCII digit of `text`, in order
};

// Greedy CTC over `steps` rows of `classes` scores (class 0 the blank): repeats collapse unless a
// blank parts them. The text is trimmed, and a known Korean field label glued to its value gets
// one blank after it (and after its colon). Blank runs are measured over the first `own_steps`
// steps only: those after them read the zeros a narrow crop is padded with.
CtcText ctc_greedy_decode(std::span<const float> scores, std::size_t steps, std::size_t classes,
                          std::span<const std::string> dictionary, std::size_t own_steps = SIZE_MAX);

// Where each character of `text` (the decoded text of these scores) stands along its crop, as
// shares of the crop's width (which `crop_steps` steps cover): each reaches halfway to the centres
// of the steps its neighbours were read at, the first and the last as far again outwards. Empty
// when the greedy decode of the scores does not give `text`.
std::vector<std::pair<float, float>> ctc_glyph_shares(std::span<const float> scores, std::size_t steps,
                                                      std::size_t classes, std::span<const std::string> dictionary,
                                                      float crop_steps, std::string_view text);

// "{label}{colon} {after}" when `text` starts with one of the 28 field labels (the first that
// matches) and what follows it (after an optional ':' or '：') starts with a letter, a digit, '('
// or '㈜'; otherwise the text unchanged.
std::string space_after_label(std::string_view text);

// ---- Reading ------------------------------------------------------------------------------------

struct OcrRead {
  std::vector<OcrLine> lines;  // box order; fractions of the picture
  float scale = 1.0f;          // the detection scale
};

// Detection, crops, recognition spread over the engine's sessions (one on this thread, or one
// short-lived worker per session, all joined before it returns), lines in box order. Lines that
// decode to nothing are dropped. The first error ends the call.
EngineResult<OcrRead> run_ocr(const OnnxEngine& engine, const image::ImageView& picture);
// run_ocr after its detection: the lines of boxes already detected on `picture`.
EngineResult<OcrRead> read_detected(const OnnxEngine& engine, const image::ImageView& picture,
                                    const DetectedText& detected);

// The OCR branch of run_model on a decoded picture: deskew, run_ocr, a second, larger look when
// detection reduced the picture and either the lines found are small at that scale (their median
// box under 22 detection pixels) or they cover less than 30 % of it (read again only when that
// detection finds text the first reading missed), then the joined text and the mean confidence.
EngineResult<OcrOutput> read_text(const OnnxEngine& engine, const image::ImageView& picture);
// read_text, unless lines_upside_down finds the lines of the straightened picture upside down
// (line_orientation.hpp): then nothing is read past the detection, and the answer is nothing.
EngineResult<std::optional<OcrOutput>> read_text_unless_upside_down(const OnnxEngine& engine,
                                                                     const image::ImageView& picture);
// read_text after the same look, except that a picture whose lines stand upside down is read
// turned by 180 at once from that look's detection (its boxes turned with the picture), with
// `half_turned` set: the lines are then fractions of the picture given turned by 180.
struct UprightText {
  OcrOutput reading;
  bool half_turned = false;
};
EngineResult<UprightText> read_text_upright(const OnnxEngine& engine, const image::ImageView& picture);

// Texts of the non-empty lines, joined by a blank when a line sits on the previous one's row
// (centres closer than half the taller height), else by a line feed.
std::string join_ocr_lines(std::span<const OcrLine> lines);
// The mean confidence of the lines; 0 for none.
float mean_confidence(std::span<const OcrLine> lines);

// Unicode scalar values in all line texts.
std::size_t count_text_chars(std::span<const OcrLine> lines);

// Lines read in a crop at (x0, y0) of size (xw, yh), all fractions of the whole picture, moved into
// the whole picture's fractions.
std::vector<OcrLine> map_zoom_lines(std::vector<OcrLine> lines, float x0, float y0, float xw, float yh);

// Whether the lines read first hold every box detected in that crop (boxes in pixels of a crop of
// crop_w x crop_h): each box lies at least half over first lines whose height spans its middle.
bool first_reading_covers(std::span<const OcrLine> first, std::span<const TextBox> zoomed, float x0, float y0,
                          float xw, float yh, std::uint32_t crop_w, std::uint32_t crop_h);

}  // namespace velmora::engine
