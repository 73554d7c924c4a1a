// read_document_text of a generated 50 MB CP949 text file against `iconv -f CP949 -t UTF-8` of the
// same file (output to /dev/null), in the same run. Ours also splits and trims the lines. Prints
// the median of 5 rounds each and the ratio (target: at most 1.5); asserts nothing.
#include <iconv.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "bench_common.hpp"
#include "pdf/pdf.hpp"
#include "read/read.hpp"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kTargetBytes = 50u << 20;
constexpr int kRounds = 5;

// Lines of Korean words, digits and blanks (some trailing, some empty lines), CRLF endings.
std::string cp949_text() {
  const char* words[] = {"매출", "지점", "보고서", "영업이익은", "전년", "대비", "늘었다", "담당자", "연락처", "합계"};
  std::string utf8;
  std::mt19937 random(7);
  while (utf8.size() < kTargetBytes * 3 / 2) {  // enough for 50 MB in CP949
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      utf8 += words[random() % std::size(words)];
      utf8 += (random() % 3 == 0) ? " 12,345 " : " ";
    }
    utf8 += (random() % 4 == 0) ? "   \r\n" : "\r\n";
  }
  iconv_t cd = iconv_open("CP949", "UTF-8");
  std::string out(utf8.size(), '\0');
  char* in = utf8.data();
  std::size_t in_left = utf8.size();
  char* dst = out.data();
  std::size_t out_left = out.size();
  iconv(cd, &in, &in_left, &dst, &out_left);
  iconv_close(cd);
  out.resize(out.size() - out_left);
  out.resize(std::min(out.size(), kTargetBytes));
  return out.substr(0, out.rfind('\n') + 1);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs iconv on the file with its output thrown away; false when it could not run.
bool run_iconv(const fs::path& file) {
  pid_t pid = 0;
  if (!velmora::bench::spawn_quiet({"iconv", "-f", "CP949", "-t", "UTF-8", file.string()}, pid)) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  const fs::path file = fs::path(VELMORA_BENCH_WORK) / "read_bench_cp949.txt";
  {
    const std::string bytes = cp949_text();
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  velmora::pdf::PdfEngineSlot slot;
  velmora::pdf::PdfPasswords passwords;
  const velmora::read::ReadEnv env{{slot, passwords, VELMORA_REPO_MODELS_DIR}, std::nullopt};

  std::vector<double> ours, peer;
  std::size_t lines = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto doc = velmora::read::read_document_text(file, env);
    ours.push_back(seconds_since(start));
    if (!doc) {
      std::printf("read failed: %s\n", doc.error().c_str());
      return 1;
    }
    lines = doc->paragraphs.size();
    start = std::chrono::steady_clock::now();
    if (!run_iconv(file)) {
      std::printf("iconv could not run\n");
      return 1;
    }
    peer.push_back(seconds_since(start));
  }
  const double a = median(ours);
  const double b = median(peer);
  std::printf("file: %.1f MB CP949, %zu lines\n", static_cast<double>(fs::file_size(file)) / 1e6, lines);
  std::printf("read_document_text: %.3f s (median of %d)\n", a, kRounds);
  std::printf("iconv -f CP949 -t UTF-8: %.3f s (median of %d)\n", b, kRounds);
  std::printf("ratio: %.2f (target at most 1.5)\n", a / b);
  fs::remove(file);
  return 0;
}
