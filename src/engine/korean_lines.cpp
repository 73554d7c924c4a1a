// The Korean line model (Tesseract) and the merge of its readings with the installed recogniser's.
#include "engine/korean_lines.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::engine {
namespace {

constexpr std::string_view kModelFile = "kor.traineddata";
constexpr std::string_view kLanguage = "kor";
// The card of the Korean OCR models: its lines are Korean.
constexpr std::string_view kKoreanCard = "ocr_korean";
// Where Debian's tesseract-ocr-kor puts the model (5.x, then the 4.x layout).
constexpr std::array<std::string_view, 2> kSystemFolders = {"/usr/share/tesseract-ocr/5/tessdata",
                                                            "/usr/share/tesseract-ocr/4.00/tessdata"};
constexpr float kPercent = 100.0f;
constexpr int kDpi = 300;
// A lone syllable is what the Korean model makes of a smudge as often as a Korean word.
constexpr std::size_t kLeastHangul = 2;
// A crop narrower than this many heights holds a short word (a syllable or three with the margin).
constexpr float kShortWord = 3.5f;
// A crop's paper is in shadow when its median column's brightest grey is below kDimPaper, or across
// a shadow's edge when the brightest columns are kUnevenLight times as light as the dimmest.
constexpr int kDimPaper = 180;
constexpr float kUnevenLight = 1.25f;
// Across a shadow's edge Tesseract may read the lit part alone, surely, and stop at the edge: a
// reading holding this many times the characters of the other is kept unless it is less sure by
// more than kLongerSlack.
constexpr float kReadsMore = 1.5f;
constexpr float kLongerSlack = 0.1f;

template <class Test>
std::size_t count_code_points(std::string_view s, Test test) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto cp = text::next_code_point(s, pos);
    if (cp && test(*cp)) ++count;
  }
  return count;
}

template <class Test>
bool any_code_point(std::string_view s, Test test) {
  return count_code_points(s, test) > 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_joint(char c) { return c == ',' || c == '.' || c == '-' || c == ':' || c == '/'; }

// A number: digits, joined by single separators that have digits on both sides.
struct Number {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t first_digit = 0;  // how many digits of the text stand before it
  std::size_t digits = 0;
};

std::vector<Number> numbers_in(std::string_view s) {
  std::vector<Number> out;
  std::size_t i = 0;
  std::size_t seen = 0;
  while (i < s.size()) {
    if (!is_digit(s[i])) {
      ++i;
      continue;
    }
    Number n{i, i, seen, 0};
    while (true) {
      while (i < s.size() && is_digit(s[i])) ++i, ++n.digits;
      if (i + 1 < s.size() && is_number_joint(s[i]) && is_digit(s[i + 1])) {
        ++i;
        continue;
      }
      break;
    }
    n.end = i;
    seen += n.digits;
    out.push_back(n);
  }
  return out;
}

std::size_t digit_count(std::string_view s) { return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), is_digit)); }

std::string digits_of(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (is_digit(c)) out += c;
  }
  return out;
}

// Where a number lies across the line: from its first digit's centre to its last one's, grown by
// half a digit on each side. Nothing when the reading does not say where its digits are.
struct Span {
  float lo = 0.0f;
  float hi = 0.0f;
};

std::optional<Span> span_of(const Number& n, const LineReading& r, float digit_width) {
  if (r.digit_x.size() != digit_count(r.text) || n.digits == 0) return std::nullopt;
  const float first = r.digit_x[n.first_digit];
  const float last = r.digit_x[n.first_digit + n.digits - 1];
  return Span{std::min(first, last) - digit_width / 2.0f, std::max(first, last) + digit_width / 2.0f};
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A number of the installed reading that a letter touches is no reading of a printed number to
// trust on a Korean page: such letters are what it makes of Hangul, digits included ("17H" or
// "17开" for "1개", "2H" for "2개"). Before a number only a Latin letter counts: ideographs there
// are a label it could not read, glued to a number it read well ("事业者259-39-43799").
bool glued_to_letter(std::string_view s, const Number& n) {
  std::size_t after = n.end;
  if (after < s.size()) {
    const auto next = text::next_code_point(s, after);
    if (next && text::is_alphabetic(*next)) return true;
  }
  return n.begin > 0 && is_ascii_letter(s[n.begin - 1]);
}

// Whether the Korean reading's number is followed by a Hangul syllable and the installed reading's
// digits are the same digits with more after them.
bool unit_read_as_digits(std::string_view korean, const Number& ours, const std::string& korean_digits,
                         const std::string& installed_digits) {
  std::size_t after = ours.end;
  const auto next = after < korean.size() ? text::next_code_point(korean, after) : std::nullopt;
  return next && text::is_hangul_syllable(*next) && installed_digits.size() > korean_digits.size() &&
         installed_digits.starts_with(korean_digits);
}

// Two readings of one printed number begin and end at the same places, within this share of a
// digit's width: "17" read where "1개" stands is not the number "1", nor "4,5002" where "4,500원"
// stands the number 4,500.
constexpr float kSameEnd = 0.75f;

bool is_latin_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// A lone syllable is a word of its own only where the Korean reading holds no other letter and the
// installed reading holds an ideograph or little more than a look-alike ("H" of "17H"): elsewhere it
// is as often a smudge read as Korean.
constexpr std::size_t kMostLookAlikeLetters = 2;

bool lone_syllable_stands(std::string_view installed, std::string_view korean) {
  const std::size_t letters = count_code_points(korean, [](char32_t c) { return text::is_alphanumeric(c) && !(c >= U'0' && c <= U'9'); });
  if (letters != 1) return false;
  return any_code_point(installed, text::is_cjk_ideograph) || count_code_points(installed, is_latin_letter) <= kMostLookAlikeLetters;
}

// omp_set_max_active_levels, when the Tesseract library brought the OpenMP runtime in. Its LSTM
// asks for four threads on every line; on a busy machine they spin for far longer than the line
// takes (a minute of CPU for one line was seen), so each reading thread runs it on itself alone.
void single_threaded_openmp() {
  using SetLevels = void (*)(int);
  static const auto set_levels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  if (set_levels != nullptr) set_levels(0);
}

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

// A loaded engine, or null when the model cannot be loaded.
Engine load_line_engine(const std::filesystem::path& tessdata) {
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(tessdata.c_str(), std::string(kLanguage).c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    logging::log_line("WARN", fmt::format("한글 글줄 인식 모델을 열지 못했습니다: {}", (tessdata / kModelFile).string()));
    return nullptr;
  }
  // A line read as too poor is otherwise read a second time inverted.
  api->SetVariable("tessedit_do_invert", "0");
  // Its debugging prints (statistics of an empty word, among others) go nowhere, not to our stderr.
  api->SetVariable("debug_file", "/dev/null");
  return api;
}

// Loaded engines of one model folder not in use; an engine is never used by two threads at once.
class EnginePool {
 public:
  EnginePool(std::filesystem::path tessdata, Engine first) : tessdata_(std::move(tessdata)), failed_(!first) {
    if (first) idle_.push_back(std::move(first));
  }

  Engine take() {
    {
      const std::lock_guard lock(mutex_);
      if (failed_) return nullptr;
      if (!idle_.empty()) {
        Engine api = std::move(idle_.back());
        idle_.pop_back();
        return api;
      }
    }
    Engine api = load_line_engine(tessdata_);
    if (!api) {
      const std::lock_guard lock(mutex_);
      failed_ = true;
    }
    return api;
  }

  void give_back(Engine api) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(api));
  }

  void drop_idle() {
    const std::lock_guard lock(mutex_);
    idle_.clear();
  }

 private:
  const std::filesystem::path tessdata_;
  std::mutex mutex_;
  std::vector<Engine> idle_;
  bool failed_;
};

struct Pools {
  std::mutex mutex;
  std::map<std::filesystem::path, std::unique_ptr<EnginePool>> by_folder;
};

// Never destroyed: a reading thread may still hand its engine back while the process exits.
Pools& pools() {
  static auto* all = new Pools();
  return *all;
}

// The idle engines are destroyed at exit before Tesseract's own caches, which the first successful
// load makes: a handler registered after that load runs before the caches' destructors.
void drop_engines_at_exit() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] {
      const std::lock_guard lock(pools().mutex);
      for (auto& [folder, pool] : pools().by_folder) pool->drop_idle();
    });
  });
}

// One pool per model folder, made with its first engine.
EnginePool& engine_pool(const std::filesystem::path& tessdata) {
  Pools& all = pools();
  const std::lock_guard lock(all.mutex);
  std::unique_ptr<EnginePool>& pool = all.by_folder[tessdata];
  if (!pool) {
    Engine first = load_line_engine(tessdata);
    if (first) drop_engines_at_exit();
    pool = std::make_unique<EnginePool>(tessdata, std::move(first));
  }
  return *pool;
}

}  // namespace

std::optional<std::filesystem::path> find_korean_line_model() {
  std::error_code ec;
  for (const std::string_view folder : kSystemFolders) {
    const std::filesystem::path dir(folder);
    if (std::filesystem::is_regular_file(dir / kModelFile, ec)) return dir;
  }
  return std::nullopt;
}

bool dictionary_reads_korean(const std::vector<std::string>& dictionary) {
  return std::any_of(dictionary.begin(), dictionary.end(),
                     [](const std::string& entry) { return any_code_point(entry, text::is_hangul_syllable); });
}

std::optional<std::filesystem::path> korean_line_model_for(const OnnxEngine& engine) {
  if (engine.card.model_id != kKoreanCard || dictionary_reads_korean(engine.dictionary)) return std::nullopt;
  return find_korean_line_model();
}

bool wants_korean_reading(std::string_view installed, float confidence, float widest_blank) {
  return confidence < kRereadBelow || widest_blank >= kUnreadBlank || any_code_point(installed, text::is_cjk_ideograph);
}

bool may_hold_hangul(std::string_view installed) {
  constexpr std::string_view kNumberMarks = " ,.:-/()[]*#%+~'\"=_|<>";
  if (installed.empty()) return true;
  return std::any_of(installed.begin(), installed.end(),
                     [&](char c) { return !is_digit(c) && kNumberMarks.find(c) == std::string_view::npos; });
}

bool count_may_hide_a_unit(std::string_view installed, float confidence) {
  constexpr std::size_t kLongestCount = 3;
  return confidence < kSureCount && !installed.empty() && installed.size() <= kLongestCount &&
         std::all_of(installed.begin(), installed.end(), is_digit);
}

std::optional<MergedLine> merge_korean_reading(const LineReading& installed, float widest_blank,
                                               const LineReading& korean, float digit_width) {
  const std::size_t hangul = count_code_points(korean.text, text::is_hangul_syllable);
  const bool reads_korean = hangul >= kLeastHangul || (hangul == 1 && lone_syllable_stands(installed.text, korean.text));
  if (!reads_korean) {
    // A line the installed recogniser could not read at all is kept as the Korean model read it.
    if (installed.text.empty() && !korean.text.empty()) return MergedLine{korean.text, korean.confidence};
    return std::nullopt;
  }
  const bool installed_unusable = installed.text.empty() || widest_blank >= kUnreadBlank ||
                                  any_code_point(installed.text, text::is_cjk_ideograph) ||
                                  installed.confidence < korean.confidence;
  if (korean.confidence < kKoreanLeast && !installed_unusable) return std::nullopt;

  const std::vector<Number> theirs = numbers_in(installed.text);
  std::vector<bool> taken(theirs.size(), false);
  MergedLine out{{}, korean.confidence};
  bool disagree = false;
  std::size_t copied = 0;
  for (const Number& ours : numbers_in(korean.text)) {
    const auto mine = span_of(ours, korean, digit_width);
    if (!mine) continue;
    std::optional<std::size_t> partner;
    float best = kSameEnd * digit_width;
    for (std::size_t i = 0; i < theirs.size(); ++i) {
      const auto other = span_of(theirs[i], installed, digit_width);
      if (taken[i] || !other || glued_to_letter(installed.text, theirs[i])) continue;
      const float off = std::max(std::fabs(mine->lo - other->lo), std::fabs(mine->hi - other->hi));
      if (off <= best) {
        best = off;
        partner = i;
      }
    }
    if (!partner) continue;
    taken[*partner] = true;
    const std::string_view korean_number = std::string_view(korean.text).substr(ours.begin, ours.end - ours.begin);
    const Number& n = theirs[*partner];
    const std::string_view installed_number = std::string_view(installed.text).substr(n.begin, n.end - n.begin);
    // Alike digits keep the Korean reading's separators (the installed recogniser drops commas now
    // and then); differing ones are the installed recogniser's, doubted.
    if (digits_of(korean_number) == digits_of(installed_number)) continue;
    // The installed digits run on where the Korean reading holds a syllable ("17" where "1개"
    // stands): the extra digit is the unit misread, and the Korean number stands.
    if (unit_read_as_digits(korean.text, ours, digits_of(korean_number), digits_of(installed_number))) continue;
    disagree = true;
    out.text.append(korean.text, copied, ours.begin - copied);
    out.text.append(installed_number);
    copied = ours.end;
  }
  out.text.append(korean.text, copied);
  if (disagree) out.confidence = std::min(out.confidence, kDoubtfulDigits);
  return out;
}

namespace {

// One reading of the image set on `api` in page segmentation `mode`; the text is empty when nothing
// was read.
LineReading recognise(tesseract::TessBaseAPI& api, tesseract::PageSegMode mode, float width) {
  api.SetPageSegMode(mode);
  LineReading line;
  if (api.Recognize(nullptr) != 0) return line;
  const std::unique_ptr<char[]> raw(api.GetUTF8Text());
  for (const std::string_view part : text::split_lines(raw ? raw.get() : "")) {
    const std::string_view trimmed = text::trim(part);
    if (trimmed.empty()) continue;
    if (!line.text.empty()) line.text += ' ';
    line.text += trimmed;
  }
  // Where the digits lie, symbol by symbol (several digits in one symbol share its width).
  std::vector<float> digit_x;
  const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  constexpr auto kSymbol = tesseract::RIL_SYMBOL;
  if (it && !it->Empty(kSymbol)) {
    do {
      const std::unique_ptr<char[]> symbol(it->GetUTF8Text(kSymbol));
      const std::size_t digits = symbol ? digit_count(symbol.get()) : 0;
      if (digits == 0) continue;
      int left = 0, top = 0, right = 0, bottom = 0;
      it->BoundingBox(kSymbol, &left, &top, &right, &bottom);
      const float step = static_cast<float>(right - left) / static_cast<float>(digits);
      for (std::size_t k = 0; k < digits; ++k) {
        digit_x.push_back((static_cast<float>(left) + step * (static_cast<float>(k) + 0.5f)) / width);
      }
    } while (it->Next(kSymbol));
  }
  line.confidence = std::clamp(static_cast<float>(api.MeanTextConf()) / kPercent, 0.0f, 1.0f);
  // The line's own text keeps Tesseract's word spacing; its digits are placed only when the symbols
  // held as many.
  if (digit_x.size() == digit_count(line.text)) line.digit_x = std::move(digit_x);
  return line;
}

// A crop read as a line, and a short one also as a word (the line mode often makes "성명" a "시"):
// the surer reading.
LineReading read_crop(tesseract::TessBaseAPI& api, const image::Image& crop) {
  api.SetImage(crop.data(), static_cast<int>(crop.width()), static_cast<int>(crop.height()), 3,
               static_cast<int>(crop.stride()));
  api.SetSourceResolution(kDpi);
  const auto width = static_cast<float>(crop.width());
  LineReading line = recognise(api, tesseract::PSM_SINGLE_LINE, width);
  if (width < kShortWord * static_cast<float>(crop.height())) {
    LineReading word = recognise(api, tesseract::PSM_SINGLE_WORD, width);
    if (!word.text.empty() && (line.text.empty() || word.confidence > line.confidence)) line = std::move(word);
  }
  return line;
}

// The crop with each column divided by its brightest grey (the paper there), when the paper is
// dim (a shadow) or its light varies along the line (a shadow's edge); nothing for an evenly lit
// crop.
std::optional<image::Image> evened_light(const image::Image& crop) {
  std::vector<int> paper(crop.width(), 1);
  for (std::uint32_t y = 0; y < crop.height(); ++y) {
    const std::uint8_t* p = crop.row(y);
    for (std::uint32_t x = 0; x < crop.width(); ++x, p += 3) paper[x] = std::max(paper[x], (p[0] + p[1] + p[2]) / 3);
  }
  std::vector<int> sorted = paper;
  std::sort(sorted.begin(), sorted.end());
  const int low = sorted[sorted.size() / 10];
  const int middle = sorted[sorted.size() / 2];
  const int high = sorted[sorted.size() * 9 / 10];
  if (middle >= kDimPaper && static_cast<float>(high) <= kUnevenLight * static_cast<float>(low)) return std::nullopt;
  image::Image out = image::copy_image(crop.view());
  for (std::uint32_t y = 0; y < out.height(); ++y) {
    std::uint8_t* p = out.row(y);
    for (std::uint32_t x = 0; x < out.width(); ++x) {
      for (int c = 0; c < 3; ++c, ++p) *p = static_cast<std::uint8_t>(std::min(255, *p * 255 / paper[x]));
    }
  }
  return out;
}

// Whether reading `a` of a line is better than `b`: the one holding kReadsMore times the other's
// characters unless it is less sure by more than kLongerSlack, else the surer.
bool reads_better(const LineReading& a, const LineReading& b) {
  if (a.text.empty() || b.text.empty()) return !a.text.empty();
  const auto marks = [](const LineReading& r) {
    return static_cast<float>(count_code_points(r.text, [](char32_t c) { return !text::is_white_space(c); }));
  };
  if (marks(a) >= kReadsMore * marks(b) && a.confidence >= b.confidence - kLongerSlack) return true;
  if (marks(b) >= kReadsMore * marks(a) && b.confidence >= a.confidence - kLongerSlack) return false;
  return a.confidence > b.confidence;
}

}  // namespace

std::optional<LineReading> read_korean_line(const std::filesystem::path& tessdata, const image::Image& crop) {
  if (crop.format() != image::PixelFormat::Rgb8 || crop.width() == 0 || crop.height() == 0) return std::nullopt;
  EnginePool& pool = engine_pool(tessdata);
  Engine api = pool.take();
  if (!api) return std::nullopt;
  single_threaded_openmp();
  LineReading line = read_crop(*api, crop);
  // A line in a shadow, or across a shadow's edge, is read again with its light evened out, and
  // the better reading kept (evening out spoils as many well-lit lines as it mends shaded ones).
  if (const auto even = evened_light(crop)) {
    LineReading other = read_crop(*api, *even);
    if (reads_better(other, line)) line = std::move(other);
  }
  api->Clear();
  pool.give_back(std::move(api));
  if (line.text.empty()) return std::nullopt;
  return line;
}

}  // namespace velmora::engine
