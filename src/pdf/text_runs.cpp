// Text-layer lines built from the characters' own boxes. Files cut their text into objects as
// their maker pleases: a word processor writes a line per object, a browser's print-to-PDF often a
// glyph per object. Lines are therefore made from where the characters stand, gaps measured
// against their size, and only their outline is asked of the engine.
#include <algorithm>
#include <array>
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
// × size: a wider gap reads as a blank. Glyphs of a word touch; a word space is about a quarter of
// the size, printed or left as a gap.
constexpr float kWordGap = 0.1f;
// × size, over the line's own letter gap: a wider gap ends the line. Spaces do not bridge it: the
// engine adds spaces of its own, as wide as the font's, over gaps, and a cell rarely sits further
// than a word space from the next.
constexpr float kCellGap = 0.6f;
// Letter spacing: a line whose glyphs stand apart by their median gap, from this many sizes on,
// is spaced out (forms print headings and whole lines at 0.2–0.6 em). Its words are told by gaps
// wider than its own letter gap, and the spaces the engine puts over every gap say nothing.
constexpr float kTracked = 0.05f;
constexpr float kTrackedWordGap = 0.15f;  // × size over the letter gap: a space's width at least
constexpr float kLineReach = 3.0f;        // × size: glyphs this close on one baseline share a line
constexpr std::size_t kLeastGaps = 3;     // a median of fewer gaps tells nothing
constexpr float kStepReach = 1.5f;       // × size: a farther step is to another line
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kAngleSlack = 0.1f;      // quarters: a slanted baseline casts no vote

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

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

Box box_of(const PdfChar& ch) {
  return {std::min(ch.left, ch.right), std::min(ch.top, ch.bottom), std::max(ch.left, ch.right),
          std::max(ch.top, ch.bottom)};
}

struct Step {
  float dx = 0.0f;
  float dy = 0.0f;
  float size = 0.0f;
};

// From one glyph's centre to the next's, with the larger of their sides.
Step step(const Box& from, const Box& to) {
  const float size = std::max({to.top - to.bottom, to.right - to.left, from.top - from.bottom,
                               from.right - from.left, kLeastSize});
  return {(to.left + to.right - from.left - from.right) / 2.0f, (to.top + to.bottom - from.top - from.bottom) / 2.0f,
          size};
}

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
    const Box o = displayed_box(c.outline_left, c.outline_top, c.outline_right, c.outline_bottom, width, height,
                                rotation);
    c.outline_left = o.left;
    c.outline_bottom = o.bottom;
    c.outline_right = o.right;
    c.outline_top = o.top;
  }
  return chars;
}

std::vector<PdfTextRun> group_text_runs(std::span<const PdfChar> chars) {
  // The visible glyphs, each with whether a space or line break came since the one before.
  struct Glyph {
    std::size_t index = 0;
    Box box;
    bool spaced = false;
    float gap = 0.0f;          // from the glyph before, in sizes; NaN: not on its line
    float letter_gap = 0.0f;   // its line's own gap between letters, in sizes
  };
  std::vector<Glyph> glyphs;
  bool spaced = false;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const PdfChar& ch = chars[i];
    if (is_separator(scalar_or_space(ch.code))) {
      spaced = true;
      continue;
    }
    if (!ch.has_box) continue;
    glyphs.push_back({i, box_of(ch), spaced, std::nanf(""), 0.0f});
    spaced = false;
  }
  for (std::size_t k = 1; k < glyphs.size(); ++k) {
    const Box& last = glyphs[k - 1].box;
    const Box& box = glyphs[k].box;
    const float size = std::max({box.top - box.bottom, last.top - last.bottom, kLeastSize});
    const float dy = std::fabs((box.top + box.bottom) / 2.0f - (last.top + last.bottom) / 2.0f);
    const float dx = box.left - last.right;
    if (dy < kSameLine * size && dx > kBackStep * size && dx < kLineReach * size) glyphs[k].gap = dx / size;
  }
  // Each line's letter gap: the lower median of its gaps, words and cells being the fewer.
  std::vector<float> gaps;
  for (std::size_t lo = 0; lo < glyphs.size();) {
    std::size_t hi = lo + 1;
    while (hi < glyphs.size() && !std::isnan(glyphs[hi].gap)) ++hi;
    gaps.clear();
    for (std::size_t k = lo + 1; k < hi; ++k) gaps.push_back(glyphs[k].gap);
    float letter = 0.0f;
    if (gaps.size() >= kLeastGaps) {
      std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>((gaps.size() - 1) / 2), gaps.end());
      letter = gaps[(gaps.size() - 1) / 2];
      if (letter < kTracked) letter = 0.0f;
    }
    for (std::size_t k = lo; k < hi; ++k) glyphs[k].letter_gap = letter;
    lo = hi;
  }

  std::vector<PdfTextRun> runs;
  PdfTextRun run;
  bool open = false;  // `run` holds characters
  // The outline of the run's characters, spaces included, kept apart from the run and given to it
  // when it ends: the run's copy would be written field by field and read back whole per glyph.
  bool outlined = false;
  Box outline;
  const auto end_run = [&] {
    if (open) {
      if (outlined) {
        run.has_outline = true;
        run.outline_left = outline.left;
        run.outline_bottom = outline.bottom;
        run.outline_right = outline.right;
        run.outline_top = outline.top;
      }
      runs.push_back(std::exchange(run, PdfTextRun{}));
    }
    open = false;
  };
  const auto add_outline = [&](const PdfChar& ch) {
    if (!ch.has_outline) return;
    const float left = std::min(ch.outline_left, ch.outline_right);
    const float bottom = std::min(ch.outline_top, ch.outline_bottom);
    const float right = std::max(ch.outline_left, ch.outline_right);
    const float top = std::max(ch.outline_top, ch.outline_bottom);
    if (!outlined) {
      outline = {left, bottom, right, top};
      outlined = true;
      return;
    }
    outline.left = std::min(outline.left, left);
    outline.bottom = std::min(outline.bottom, bottom);
    outline.right = std::max(outline.right, right);
    outline.top = std::max(outline.top, top);
  };
  for (const Glyph& g : glyphs) {
    const std::size_t i = g.index;
    const PdfChar& ch = chars[i];
    const Box& box = g.box;
    if (open) {
      // A spaced-out line ends where a gap passes its letter gap on both sides of a space.
      if (!std::isnan(g.gap) && g.gap < kCellGap + 2.0f * g.letter_gap) {
        const bool blank = g.letter_gap > 0.0f ? g.gap - g.letter_gap > kTrackedWordGap : g.spaced || g.gap > kWordGap;
        if (blank) {
          run.text += ' ';
          run.extents.emplace_back(run.extents.back().second, box.left);
        }
      } else {
        end_run();
      }
    }
    if (!open) {
      run = PdfTextRun{static_cast<std::int32_t>(i), 0, std::string(), box.left, box.bottom, box.right, box.top};
      open = true;
      outlined = false;
    } else {
      // The spaces inside the run count toward its outline, as the engine's rectangles take them.
      for (std::size_t k = static_cast<std::size_t>(run.first + run.count); k < i; ++k) add_outline(chars[k]);
    }
    text::append_utf8(run.text, scalar_or_space(ch.code));
    run.extents.emplace_back(box.left, box.right);
    add_outline(ch);
    run.count = static_cast<std::int32_t>(i) + 1 - run.first;
    run.left = std::min(run.left, box.left);
    run.bottom = std::min(run.bottom, box.bottom);
    run.right = std::max(run.right, box.right);
    run.top = std::max(run.top, box.top);
  }
  end_run();
  return runs;
}

std::int32_t reading_turn(std::span<const PdfChar> chars, float width, float height, std::int32_t rotation) {
  // Votes per turn. By angle: a baseline turned q quarters clockwise on the page is read after a
  // turn of q back, less the page's own turn.
  std::array<std::size_t, 4> votes{};
  for (const PdfChar& ch : chars) {
    if (ch.angle < 0.0f || !ch.has_box || is_separator(scalar_or_space(ch.code))) continue;
    const float quarters = ch.angle / kQuarterTurn;
    const float nearest = std::round(quarters);
    if (std::fabs(quarters - nearest) > kAngleSlack) continue;
    ++votes[static_cast<std::size_t>((((-static_cast<std::int32_t>(nearest) - rotation) % 4) + 8) % 4)];
  }
  if (std::all_of(votes.begin(), votes.end(), [](std::size_t v) { return v == 0; })) {
    // By steps on the shown page: right asks for no turn, down for three, left for two, up for one.
    const std::vector<PdfChar> shown = chars_as_displayed({chars.begin(), chars.end()}, width, height, rotation);
    std::optional<Box> last;
    for (const PdfChar& ch : shown) {
      if (!ch.has_box || is_separator(scalar_or_space(ch.code))) continue;
      const Box box = box_of(ch);
      if (last) {
        const auto [dx, dy, size] = step(*last, box);
        // Neighbours on one line only: a step to the next line says nothing of the direction.
        if (std::fabs(dx) + std::fabs(dy) <= kStepReach * size) {
          if (std::fabs(dx) >= std::fabs(dy)) {
            ++votes[dx >= 0 ? 0 : 2];
          } else {
            ++votes[dy < 0 ? 3 : 1];
          }
        }
      }
      last = box;
    }
  }
  std::int32_t best = 0;
  for (std::int32_t t = 1; t < 4; ++t) {
    if (votes[static_cast<std::size_t>(t)] > votes[static_cast<std::size_t>(best)]) best = t;
  }
  return best;
}

CharsAsRead chars_as_read(std::vector<PdfChar> chars, float width, float height, std::int32_t rotation) {
  CharsAsRead out;
  out.turn = reading_turn(chars, width, height, rotation);
  const bool swapped = out.turn % 2 != 0;
  out.width = swapped ? height : width;
  out.height = swapped ? width : height;
  out.chars = chars_as_displayed(std::move(chars), out.width, out.height, (((rotation + out.turn) % 4) + 4) % 4);
  // When most glyphs of a line step leftwards, the engine listed them as the page shows them
  // turned: each such stretch is put back in reading order.
  std::vector<PdfChar>& c = out.chars;
  std::vector<std::size_t> visible;
  visible.reserve(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i].has_box && !is_separator(scalar_or_space(c[i].code))) visible.push_back(i);
  }
  std::vector<bool> back(visible.size(), false);  // the glyph steps back from the one before
  std::size_t forward = 0;
  std::size_t backward = 0;
  for (std::size_t k = 1; k < visible.size(); ++k) {
    const auto [dx, dy, size] = step(box_of(c[visible[k - 1]]), box_of(c[visible[k]]));
    if (!(std::fabs(dy) < kSameLine * size) || std::fabs(dx) > kStepReach * size + size) continue;
    back[k] = dx < 0.0f;
    ++(back[k] ? backward : forward);
  }
  if (backward <= forward) return out;
  for (std::size_t k = 1; k < visible.size();) {
    if (!back[k]) {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end + 1 < visible.size() && back[end + 1]) ++end;
    std::reverse(c.begin() + static_cast<std::ptrdiff_t>(visible[k - 1]),
                 c.begin() + static_cast<std::ptrdiff_t>(visible[end]) + 1);
    k = end + 1;
  }
  return out;
}

PdfTextSegments pdf_text_segments(std::vector<PdfChar> chars, float width, float height, std::int32_t rotation) {
  PdfTextSegments out;
  // The frame the text reads in: the displayed page turned once more.
  CharsAsRead read = chars_as_read(std::move(chars), width, height, rotation);
  out.turn = read.turn;
  const float w = read.width;
  const float h = read.height;
  for (const PdfTextRun& run : group_text_runs(read.chars)) {
    // The glyphs' outline is tighter than the characters' loose boxes.
    const Box box = run.has_outline ? Box{run.outline_left, run.outline_bottom, run.outline_right, run.outline_top}
                                    : Box{run.left, run.bottom, run.right, run.top};
    records::OcrLine line{run.text, 1.0f, clamp01(box.left / w), clamp01(1.0f - box.top / h),
                          clamp01(box.right / w), clamp01(1.0f - box.bottom / h)};
    // Each glyph's place along the line, so a box over some of them covers them whole.
    const float across = box.right - box.left;
    if (across > 0.0f) {
      line.glyphs.reserve(run.extents.size());
      for (const auto& [l, r] : run.extents) {
        line.glyphs.emplace_back(std::clamp((l - box.left) / across, 0.0f, 1.0f), std::clamp((r - box.left) / across, 0.0f, 1.0f));
      }
    }
    out.lines.push_back(std::move(line));
  }
  return out;
}

std::vector<records::OcrLine> turn_lines(std::vector<records::OcrLine> lines, std::uint32_t angle) {
  for (records::OcrLine& l : lines) {
    const records::OcrLine was = l;
    switch (angle) {
      case 90: l.x1 = 1.0f - was.y2; l.x2 = 1.0f - was.y1; l.y1 = was.x1; l.y2 = was.x2; break;
      case 180: l.x1 = 1.0f - was.x2; l.x2 = 1.0f - was.x1; l.y1 = 1.0f - was.y2; l.y2 = 1.0f - was.y1; break;
      case 270: l.x1 = was.y1; l.x2 = was.y2; l.y1 = 1.0f - was.x2; l.y2 = 1.0f - was.x1; break;
      default: break;
    }
  }
  return lines;
}

}  // namespace velmora::pdf
