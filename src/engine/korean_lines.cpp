// The Korean line model (Tesseract) and the merge of its readings with the installed recogniser's.
#include "engine/korean_lines.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <tesseract/baseapi.h>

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

bool is_ideograph(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x2FA1F);
}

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
  std::vector<std::size_t> groups;  // lengths of its digit runs
};

std::vector<Number> numbers_in(std::string_view s) {
  std::vector<Number> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_digit(s[i])) {
      ++i;
      continue;
    }
    Number n{i, i, {}};
    while (true) {
      std::size_t run = 0;
      while (i < s.size() && is_digit(s[i])) ++i, ++run;
      n.groups.push_back(run);
      if (i + 1 < s.size() && is_number_joint(s[i]) && is_digit(s[i + 1])) {
        ++i;
        continue;
      }
      break;
    }
    n.end = i;
    out.push_back(std::move(n));
  }
  return out;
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
  api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  // A line read as too poor is otherwise read a second time inverted.
  api->SetVariable("tessedit_do_invert", "0");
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
  return confidence < kRereadBelow || widest_blank >= kUnreadBlank || any_code_point(installed, is_ideograph);
}

std::optional<std::string> merge_korean_reading(std::string_view installed, std::string_view korean,
                                                float korean_confidence) {
  if (korean_confidence < kKoreanLeast || count_code_points(korean, text::is_hangul_syllable) < kLeastHangul) {
    return std::nullopt;
  }
  const std::vector<Number> theirs = numbers_in(installed);
  std::string out;
  std::size_t copied = 0;
  std::size_t next = 0;
  for (const Number& ours : numbers_in(korean)) {
    const auto partner = std::find_if(theirs.begin() + static_cast<std::ptrdiff_t>(next), theirs.end(),
                                      [&](const Number& n) { return n.groups == ours.groups; });
    if (partner == theirs.end()) continue;
    out.append(korean.substr(copied, ours.begin - copied));
    out.append(installed.substr(partner->begin, partner->end - partner->begin));
    copied = ours.end;
    next = static_cast<std::size_t>(partner - theirs.begin()) + 1;
  }
  out.append(korean.substr(copied));
  return out;
}

std::optional<KoreanReading> read_korean_line(const std::filesystem::path& tessdata, const image::Image& crop) {
  if (crop.format() != image::PixelFormat::Rgb8 || crop.width() == 0 || crop.height() == 0) return std::nullopt;
  EnginePool& pool = engine_pool(tessdata);
  Engine api = pool.take();
  if (!api) return std::nullopt;
  single_threaded_openmp();
  api->SetImage(crop.data(), static_cast<int>(crop.width()), static_cast<int>(crop.height()), 3,
                static_cast<int>(crop.stride()));
  api->SetSourceResolution(kDpi);
  const std::unique_ptr<char[]> raw(api->GetUTF8Text());
  const int confidence = api->MeanTextConf();
  api->Clear();
  pool.give_back(std::move(api));
  if (!raw) return std::nullopt;
  std::string line;
  for (const std::string_view part : text::split_lines(raw.get())) {
    const std::string_view trimmed = text::trim(part);
    if (trimmed.empty()) continue;
    if (!line.empty()) line += ' ';
    line += trimmed;
  }
  if (line.empty()) return std::nullopt;
  return KoreanReading{std::move(line), std::clamp(static_cast<float>(confidence) / kPercent, 0.0f, 1.0f)};
}

}  // namespace velmora::engine
