#pragma once
// OCR of one page picture, and the search for its upright orientation. `ocr_image` reads a picture
// once with the loaded model; `ocr_upright` reads it and, when the reading looks poor, reads it
// again turned by quarter turns and keeps a reading that is clearly better. The judgement uses the
// readings alone: meaningful characters, their confidence, and whether the lines stand upright.
//
// The model is reached through a ModelRunner, so tests hand in canned readings per picture. No
// shared state; blocking; any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/model_runner.hpp"
#include "engine/model_output.hpp"
#include "image/image.hpp"
#include "util/result.hpp"

namespace velmora::engine {

inline constexpr std::string_view kNotOcrModel = "OCR 모델이 아니에요";

// A picture with the lines read on it; line coordinates are fractions of `picture`.
struct ImageReading {
  image::Image picture;
  std::vector<OcrLine> lines;
};

// The reading `ocr_upright` keeps, with the quarter turn (0, 90, 180 or 270 degrees clockwise) that
// was applied to the base picture before it was read.
struct PageReading {
  image::Image picture;
  std::vector<OcrLine> lines;
  std::uint16_t angle = 0;
};

// Reads `picture`: straightened with deskew_image (a copy when there is no clear tilt), doubled on
// both sides with Catmull-Rom when `upscale` is set and its long side is below 1400, then run
// through the model. Gives the straightened picture (never the doubled one) with the lines; when
// the reading holds 19 letters and digits or fewer, the picture as given with the lines taken back
// through the turn, since such a tilt was not measured on text. Errors:
// the encoding's text, the model's display text, kNotOcrModel for an output that is not OCR.
Result<ImageReading> ocr_image(const ModelRunner& engine, const image::ImageView& picture, bool upscale);

// `base` turned by 180 and read by ocr_image.
Result<ImageReading> read_half_turn(const ModelRunner& engine, const image::ImageView& base, bool upscale);

// needs_rotation false on the reading: a turn that reads so is kept without looking further.
bool reads_well(const ImageReading& reading);

// The first reading of `base`, after the one decision on a page standing on its head that every
// reader of a picture shares: the model looks at a few lines first (run_upright). Lines standing
// upside down send the page to its half turn (read by the runner from its look, or by
// read_half_turn when the runner leaves it), kept at once (angle 180) when it reads well;
// otherwise, or when the lines stand upright, `base` is read as it stands by ocr_image (angle 0),
// with the half turn that read poorly in `half_turn` so no search reads it again. The first error
// ends it with its text.
struct FirstReading {
  PageReading reading;
  std::optional<ImageReading> half_turn;
};
Result<FirstReading> first_reading(const ModelRunner& engine, const image::ImageView& base, bool upscale);

// Reads `base` with ocr_image; when needs_rotation finds the reading poor, reads it turned by 270
// then 90 (vertical text) or by 180, 90 then 270, each turn made from `base`, and keeps a turned
// reading only when it is clearly better; the search ends at the first kept turn that reads well.
// The model looks first (run_upright): when it finds the lines upside down, `base` turned by 180
// is read first and kept when it reads well; otherwise `base` is read and searched as above,
// that turn not read again. The first error ends the search with its text.
Result<PageReading> ocr_upright(const ModelRunner& engine, const image::ImageView& base, bool upscale);

// The search of ocr_upright after a poor unturned reading of `base` (its lines, and the aspect of
// the picture they were read on): the best turned reading when one beats the unturned one clearly,
// else nothing; a kept turn that reads well (needs_rotation false) ends it. The first error ends
// the search with its text.
Result<std::optional<PageReading>> turned_reading(const ModelRunner& engine, const image::ImageView& base,
                                                  bool upscale, std::span<const OcrLine> unturned, float aspect);

// width / max(height, 1): turns fractions of the width into fractions of the height.
float picture_aspect(std::uint32_t width, std::uint32_t height);

// True when the reading looks poor: no lines, at most 19 meaningful characters, mostly vertical
// lines, or a confidence weighted by meaningful characters below 0.75.
bool needs_rotation(std::span<const OcrLine> lines, float aspect);

// True when more than half the lines are at least 1.5 times as high as wide, in pixels.
bool is_vertical_text(std::span<const OcrLine> lines, float aspect);

// Sum over the lines of the confidence (clamped to 0..1) times the meaningful characters.
float ocr_score(std::span<const OcrLine> lines);

// How many lines of `reading` the `other` reading of the same page lost: lines of at least 4
// meaningful characters, read at 0.7 or better, fewer than half of whose pairs of neighbouring
// meaningful characters stand anywhere in `other` (however its lines cut them).
std::size_t lines_lost_by(std::span<const OcrLine> reading, std::span<const OcrLine> other);

// Hangul syllables (U+AC00..U+D7A3), ASCII digits and ASCII letters in a UTF-8 text.
std::size_t count_meaningful_chars(std::string_view text);

}  // namespace velmora::engine
