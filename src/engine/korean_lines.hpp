#pragma once
// Korean lines for an OCR card whose recogniser cannot read Hangul (the installed PP-OCR one reads
// Latin letters, digits and Chinese, so a Korean word comes out as Chinese glyphs): such a line is
// read again, on its box with a margin above and below, by Tesseract's Korean LSTM line model, and
// the two readings are merged. Turned (tall) boxes are not read again. Whole pages through Tesseract are slow and poor; one line after our detector, deskew and
// flattening is quick (tens of milliseconds) and reads well.
//
// The merge, line by line:
// - a line is read again when the installed reading holds a CJK ideograph (never right on a Korean
//   document), its confidence is below kRereadBelow, or the recogniser left a run of blank steps at
//   least kUnreadBlank line heights wide (it drops the Hangul it has no class for: "사업자번호:
//   220-81-62517" comes out as ":220-81-62517" with high confidence; a crop's own margins and the
//   spaces between words stay well below that);
// - the Korean reading replaces it only when it holds two Hangul syllables or more and its
//   confidence is at least kKoreanLeast (noise and Latin lines keep the installed reading, which
//   reads those better; a lone syllable is as often a smudge read as Korean);
// - numbers: each number of the Korean reading (digits joined by , . - : /) takes the digits of the
//   next number of the installed reading whose digit groups have the same lengths (the installed
//   recogniser reads digits better: "3,980" where the Korean model says "3,960"); a number with no
//   such partner keeps the Korean reading's digits (the installed reading then read Hangul as
//   digits or split the number).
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

// The folder of "kor.traineddata" where Debian's tesseract-ocr-kor installs it; nullopt when it is
// not there.
std::optional<std::filesystem::path> find_korean_line_model();

// True when a dictionary entry holds a Hangul syllable: such a recogniser reads Korean itself.
bool dictionary_reads_korean(const std::vector<std::string>& dictionary);

// The Korean line model's folder for an engine of the card "ocr_korean" whose recogniser has no
// Hangul in its dictionary (a Korean ONNX recogniser named by the card reads every line itself);
// nullopt for any other engine, or when the model is not installed.
std::optional<std::filesystem::path> korean_line_model_for(const OnnxEngine& engine);

// Whether a line the installed recogniser read should be read again by the Korean model.
// `widest_blank` is DecodedLine's, in line heights.
bool wants_korean_reading(std::string_view installed, float confidence, float widest_blank);

// The line's text after the merge above, or nullopt when the installed reading stays.
std::optional<std::string> merge_korean_reading(std::string_view installed, std::string_view korean,
                                                float korean_confidence);

struct KoreanReading {
  std::string text;  // trimmed, on one line
  float confidence = 0.0f;  // 0..1
};

// Reads one 8-bit RGB line crop with the Korean model in `tessdata`; nullopt when the engine
// cannot be loaded (said once in the log) or reads nothing.
std::optional<KoreanReading> read_korean_line(const std::filesystem::path& tessdata, const image::Image& crop);

}  // namespace velmora::engine
