// Masking one phone number per paragraph in a generated HWPX of 2,000 paragraphs with 20 MB of
// pictures: our read_hwpx_text + rewrite_hwpx (file in, masked file out) against Info-ZIP `zip`
// replacing the section entry in a copy of the same file (`cp`, then `zip -q copy.hwpx
// Contents/section0.xml`), in the same run. Then the same document as a compressed HWP 5 file:
// read_hwp_text + rewrite_hwp. Prints median wall times and the ratio; asserts nothing.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "mask_doc/mask_doc.hpp"
#include "support/masking.hpp"
#include "support/run_program.hpp"
#include "support/sample_docs.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace md = velmora::mask_doc;
constexpr int kRounds = 15;

double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The file's bytes in a buffer that is not zeroed first.
struct FileBytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::span<const std::uint8_t> span() const { return {data.get(), size}; }
};

FileBytes read_bytes(const fs::path& path) {
  FileBytes bytes{std::make_unique_for_overwrite<std::uint8_t[]>(fs::file_size(path)), fs::file_size(path)};
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data.get()), static_cast<std::streamsize>(bytes.size));
  return bytes;
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The phone number of each paragraph: the 13 characters from "010-", and the texts with them hidden.
velmora::testing::Masks phone_masks(const md::DocText& doc) {
  velmora::testing::Masks masks;
  masks.positions.resize(doc.paragraphs.size());
  for (std::size_t p = 0; p < doc.paragraphs.size(); ++p) {
    std::u32string chars = velmora::testing::chars_of(doc.paragraphs[p].text);
    const std::size_t at = chars.find(U"010-");
    for (std::size_t k = at; at != std::u32string::npos && k < at + 13 && k < chars.size(); ++k) {
      masks.positions[p].push_back(k);
      chars[k] = U'*';
    }
    std::string& text = masks.texts.emplace_back();
    for (const char32_t c : chars) velmora::text::append_utf8(text, c);
  }
  return masks;
}

// File in, masked file out: what saving a masked document does, detection aside.
template <class Read, class Rewrite>
bool mask_file(const fs::path& in, const fs::path& out, Read read, Rewrite rewrite) {
  const FileBytes bytes = read_bytes(in);
  auto doc = read(bytes.span());
  if (!doc) return false;
  const auto masks = phone_masks(*doc);
  auto copy = rewrite(bytes.span(), *doc, masks.positions, masks.texts);
  if (!copy) return false;
  write_bytes(out, *copy);
  return true;
}

bool mask_hwpx(const fs::path& in, const fs::path& out) {
  return mask_file(in, out, md::read_hwpx_text, md::rewrite_hwpx);
}

bool mask_hwp(const fs::path& in, const fs::path& out) { return mask_file(in, out, md::read_hwp_text, md::rewrite_hwp); }

}  // namespace

int main() {
  velmora::testing::TempDir dir;
  const fs::path hwpx = dir / "bench.hwpx";
  const fs::path hwp = dir / "bench.hwp";
  write_bytes(hwpx, velmora::testing::bench_hwpx());
  write_bytes(hwp, velmora::testing::bench_hwp());

  // The peer's input: the masked section part, as our copy holds it.
  fs::create_directories(dir / "peer" / "Contents");
  if (!mask_hwpx(hwpx, dir / "warm.hwpx")) {
    std::fprintf(stderr, "doc_mask_bench: masking the HWPX failed\n");
    return 1;
  }
  {
    const FileBytes warm = read_bytes(dir / "warm.hwpx");
    auto doc = md::read_hwpx_text(warm.span());
    if (!doc) return 1;
    std::ofstream(dir / "peer" / "Contents" / "section0.xml", std::ios::binary) << doc->sections[0].xml;
  }

  std::vector<double> ours, peer, hwp_times;
  for (int round = 0; round < kRounds; ++round) {
    double t = wall_seconds();
    if (!mask_hwpx(hwpx, dir / "masked.hwpx")) return 1;
    ours.push_back(wall_seconds() - t);

    const fs::path copy = dir / "peer" / "copy.hwpx";
    t = wall_seconds();
    const auto copied = velmora::testing::run_program({"cp", hwpx.string(), copy.string()});
    const auto run = velmora::testing::run_program({"zip", "-q", "copy.hwpx", "Contents/section0.xml"}, (dir / "peer").string());
    peer.push_back(wall_seconds() - t);
    if (copied.exit_code != 0 || run.exit_code != 0) {
      std::fprintf(stderr, "doc_mask_bench: cp or zip failed (is Debian's zip installed?)\n");
      return 1;
    }

    t = wall_seconds();
    if (!mask_hwp(hwp, dir / "masked.hwp")) {
      std::fprintf(stderr, "doc_mask_bench: masking the HWP failed\n");
      return 1;
    }
    hwp_times.push_back(wall_seconds() - t);
  }
  const double o = median(ours), p = median(peer), h = median(hwp_times);
  std::printf("HWPX %d paragraphs, %.1f MB: read+rewrite %.1f ms, cp+zip %.1f ms, ratio %.2fx (target <= 1.0x)\n",
              velmora::testing::kBenchParagraphs, static_cast<double>(fs::file_size(hwpx)) / 1e6, o * 1e3, p * 1e3, o / p);
  std::printf("HWP 5 compressed, %.1f MB: read+rewrite %.1f ms (target < 300 ms)\n",
              static_cast<double>(fs::file_size(hwp)) / 1e6, h * 1e3);
  return 0;
}
