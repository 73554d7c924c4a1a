#pragma once
// Korean lines for an OCR card whose recogniser cannot read Hangul (the installed PP-OCR one reads
// Latin letters, digits and Chinese, so a Korean word comes out as Chinese glyphs): such a line is
// read again, on its box with a margin above and below, by Tesseract's Korean LSTM line model, and
// the two readings are merged. Turned (tall) boxes are not read again. Whole pages through Tesseract are slow and poor; one line after our detector, deskew and
// flattening is quick (tens of milliseconds) and reads well.
//
// Which lines are read again: first those the installed reading cannot have right (wants_korean_
// reading); once one of them reads as Korean, the page is Korean, and every other line that may
// hold Hangul is read too, whatever its length or confidence ("1개" comes out "17H" at 0.6, a lone
// "귤" as one ideograph or a Latin letter), and so is a short count read unsurely ("27" for "2개").
//
// Which reading a line keeps (merge_korean_reading): the Korean one when it holds Hangul (two
// syllables, or one that stands alone where the installed reading holds an ideograph or at most two
// Latin letters) and either reads at kKoreanLeast or better or the installed reading is unusable
// (empty, an ideograph, an unread stretch, or less confident); a line the installed recogniser read
// as nothing keeps whatever the Korean model read, with its confidence, so no line is dropped.
// Numbers are taken by place: each number of the Korean reading takes the digits of the installed
// reading's number that begins and ends where it does and that no letter touches ("17H", "17开":
// what it made of "1개"), as the installed recogniser reads digits better ("3,980" where the Korean
// model says "3,960", "3,500" where it read the comma as a 3); a number with no such partner keeps
// the Korean reading's digits. When the two disagree on a number's digits, the line's confidence
// drops to kDoubtfulDigits, which marks the field read from it for the user to check.
//
// Engines: one Tesseract engine per reading thread, loaded on first use and kept for the life of the
// process in a pool (recognition workers live for one call, so a thread-local engine would load
// again every page), one pool per model folder. Thread-safe.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/onnx_engine.hpp"
#include "image/image.hpp"

namespace velmora::engine {

inline constexpr float kRereadBelow = 0.8f;
inline constexpr float kKoreanLeast = 0.6f;
inline constexpr float kUnreadBlank = 1.0f;
inline constexpr float kDoubtfulDigits = 0.5f;

// The folder of "kor.traineddata" where Debian's tesseract-ocr-kor installs it; nullopt when it is
// not there.
std::optional<std::filesystem::path> find_korean_line_model();

// True when a dictionary entry holds a Hangul syllable: such a recogniser reads Korean itself.
bool dictionary_reads_korean(const std::vector<std::string>& dictionary);

// The Korean line model's folder for an engine of the card "ocr_korean" whose recogniser has no
// Hangul in its dictionary (a Korean ONNX recogniser named by the card reads every line itself);
// nullopt for any other engine, or when the model is not installed.
std::optional<std::filesystem::path> korean_line_model_for(const OnnxEngine& engine);

// Whether a line the installed recogniser read should be read again by the Korean model on any page.
// `widest_blank` is DecodedLine's, in line heights.
bool wants_korean_reading(std::string_view installed, float confidence, float widest_blank);

// Whether a line may hold Hangul the installed recogniser read as something else: anything but
// digits, blanks and the marks that stand around numbers and dates.
bool may_hold_hangul(std::string_view installed);

// Whether a line read as a short run of digits, less surely than kSureCount, may be a count whose
// unit the installed recogniser read as a digit ("27" for "2개", "371" for "3개"): on a Korean page
// it is read by the Korean model too, which keeps the digits when it reads no Hangul.
inline constexpr float kSureCount = 0.95f;
bool count_may_hide_a_unit(std::string_view installed, float confidence);

// One reading of a line crop.
struct LineReading {
  std::string text;
  float confidence = 0.0f;   // 0..1
  std::vector<float> digit_x;  // the centre of each ASCII digit of `text`, in order, as a fraction of the crop's width
};

struct MergedLine {
  std::string text;
  float confidence = 0.0f;
};

// The line after the merge above, or nullopt when the installed reading stays. `widest_blank` is
// the installed reading's; `digit_width` is a digit's width as a fraction of the crop's width.
std::optional<MergedLine> merge_korean_reading(const LineReading& installed, float widest_blank,
                                               const LineReading& korean, float digit_width);

// Reads one 8-bit RGB line crop with the Korean model in `tessdata`: its words on one line, with
// where each digit lies; nullopt when the engine cannot be loaded (said once in the log) or reads
// nothing.
std::optional<LineReading> read_korean_line(const std::filesystem::path& tessdata, const image::Image& crop);

}  // namespace velmora::engine
