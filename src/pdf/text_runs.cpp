// Text-layer lines built from the characters' own boxes. Files cut their text into objects as
// their maker pleases: a word processor writes a line per object, a browser's print-to-PDF often a
// glyph per object. Lines are therefore made from where the characters stand, gaps measured
// against their size, and only their outline is asked of the engine.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "pdf/pdf.hpp"
#include "util/text.hpp"

namespace velmora::pdf {

namespace {

constexpr float kLeastSize = 0.01f;      // points; keeps a flat box from dividing by nothing
constexpr float kSameLine = 0.5f;        // × size between vertical centres
constexpr float kBackStep = -0.5f;       // × size: a deeper overlap or a step back starts a line
constexpr float kWordGap = 0.3f;         // × size: a wider gap reads as a blank
// × size: a wider gap ends the line. Spaces do not bridge it: the engine adds spaces of its own,
// as wide as the font's, over gaps, and a cell rarely sits further than a word space from the next.
constexpr float kCellGap = 0.6f;

char32_t scalar_or_space(std::uint32_t code) {
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return U' ';
  return static_cast<char32_t>(code);
}

bool is_separator(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || text::is_white_space(c); }

struct Point {
  float x = 0.0f;
  float y = 0.0f;
};

// Page space (origin at the visible box's corner) to the displayed page, y still upwards.
Point displayed(float x, float y, float width, float height, std::int32_t rotation) {
  // The unturned page's sides: a quarter turn swaps what is shown.
  const bool swapped = rotation % 2 != 0;
  const float page_w = swapped ? height : width;
  const float page_h = swapped ? width : height;
  switch (((rotation % 4) + 4) % 4) {
    case 1: return {y, page_w - x};
    case 2: return {page_w - x, page_h - y};
    case 3: return {page_h - y, x};
    default: return {x, y};
  }
}

struct Box {
  float left = 0.0f, bottom = 0.0f, right = 0.0f, top = 0.0f;
};

Box displayed_box(float left, float top, float right, float bottom, float width, float height,
                  std::int32_t rotation) {
  const Point a = displayed(left, top, width, height, rotation);
  const Point b = displayed(right, bottom, width, height, rotation);
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void extend(Box& box, const Box& more) {
  box.left = std::min(box.left, more.left);
  box.bottom = std::min(box.bottom, more.bottom);
  box.right = std::max(box.right, more.right);
  box.top = std::max(box.top, more.top);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

std::vector<PdfChar> chars_as_displayed(std::vector<PdfChar> chars, float width, float height,
                                        std::int32_t rotation) {
  if (rotation % 4 == 0) return chars;
  for (PdfChar& c : chars) {
    const Box b = displayed_box(c.left, c.top, c.right, c.bottom, width, height, rotation);
    c.left = b.left;
    c.bottom = b.bottom;
    c.right = b.right;
    c.top = b.top;
  }
  return chars;
}

std::vector<PdfTextRun> group_text_runs(std::span<const PdfChar> chars) {
  std::vector<PdfTextRun> runs;
  PdfTextRun run;
  bool open = false;      // `run` holds characters
  Box last;               // the run's last visible character
  bool spaced = false;    // a space or line break came since it
  const auto end_run = [&] {
    if (open) runs.push_back(std::exchange(run, PdfTextRun{}));
    open = false;
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const PdfChar& ch = chars[i];
    const char32_t c = scalar_or_space(ch.code);
    if (is_separator(c)) {
      spaced = true;
      continue;
    }
    if (!ch.has_box) continue;
    const Box box{std::min(ch.left, ch.right), std::min(ch.top, ch.bottom), std::max(ch.left, ch.right),
                  std::max(ch.top, ch.bottom)};
    if (open) {
      const float size = std::max({box.top - box.bottom, last.top - last.bottom, kLeastSize});
      const float dy = std::fabs((box.top + box.bottom) / 2.0f - (last.top + last.bottom) / 2.0f);
      const float dx = box.left - last.right;
      if (dy < kSameLine * size && dx > kBackStep * size && dx < kCellGap * size) {
        if (spaced || dx > kWordGap * size) run.text += ' ';
      } else {
        end_run();
      }
    }
    if (!open) {
      run = PdfTextRun{static_cast<std::int32_t>(i), 0, std::string(), box.left, box.bottom, box.right, box.top};
      open = true;
    }
    text::append_utf8(run.text, c);
    run.count = static_cast<std::int32_t>(i) + 1 - run.first;
    run.left = std::min(run.left, box.left);
    run.bottom = std::min(run.bottom, box.bottom);
    run.right = std::max(run.right, box.right);
    run.top = std::max(run.top, box.top);
    last = box;
    spaced = false;
  }
  end_run();
  return runs;
}

Result<std::vector<records::OcrLine>> pdf_text_segments(PdfTextPage& text, float width, float height,
                                                       std::int32_t rotation) {
  auto chars = text.chars();
  if (!chars) return fail(chars.error());
  std::vector<records::OcrLine> lines;
  for (const PdfTextRun& run : group_text_runs(chars_as_displayed(std::move(*chars), width, height, rotation))) {
    // The engine's outline of the glyphs is tighter than the characters' loose boxes.
    auto rects = text.rects(run.first, run.count);
    if (!rects) return fail(rects.error());
    std::optional<Box> outline;
    for (const PdfTextRect& r : *rects) {
      const Box b = displayed_box(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                                  static_cast<float>(r.bottom), width, height, rotation);
      if (outline) {
        extend(*outline, b);
      } else {
        outline = b;
      }
    }
    const Box box = outline.value_or(Box{run.left, run.bottom, run.right, run.top});
    lines.push_back(records::OcrLine{run.text, 1.0f, clamp01(box.left / width), clamp01(1.0f - box.top / height),
                                    clamp01(box.right / width), clamp01(1.0f - box.bottom / height)});
  }
  return lines;
}

bool runs_across(const std::vector<records::OcrLine>& lines) {
  std::size_t alone = 0;
  std::size_t all = 0;
  for (const records::OcrLine& line : lines) {
    const std::size_t n = text::code_point_count(line.text);
    all += n;
    if (n == 1) alone += n;
  }
  return 2 * alone <= all;
}

}  // namespace velmora::pdf
