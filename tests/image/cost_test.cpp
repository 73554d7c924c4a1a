// Small JPEG files built to hold the decoder for minutes or to come out as a flat picture: each is
// refused within a few CPU seconds, at full size and reduced alike, with the Korean reason.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "image/image.hpp"
#include "support/cpu_time.hpp"
#include "support/hostile_jpegs.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

// Generous for the sanitizer build; 2,000 scans held the decoder for over a minute.
constexpr double kCpuLimit = 5.0;

TEST(JpegCost, HostileJpegsAreRefusedWithinSecondsAndSayWhy) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> refusal;  // none: opens
  } cases[] = {
      {"2,000 scans of an 8000 × 8000 picture", testing::progressive_jpeg(8000, 8000, 2000),
       "JPEG 이 너무 잘게 나뉘어 저장돼 있어 열지 않았어요 (스캔 2000번)"},
      {"a few hundred bytes claiming 65,500 × 65,500", testing::jpeg_claiming(65500, 65500),
       "사진이 너무 커요 (65500×65500)"},
      {"a few hundred bytes claiming 4000 × 3000", testing::jpeg_claiming(4000, 3000),
       "사진 파일이 중간에 끊겼거나 망가졌어요"},
      {"ten scans of a progressive picture", testing::progressive_jpeg(800, 600, 10), std::nullopt},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "photo.jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                static_cast<std::streamsize>(c.bytes.size()));
    bool whole = false;
    bool reduced = false;
    std::string why;
    const double cpu = testing::cpu_seconds_of([&] {
      whole = static_cast<bool>(image::open_image(path));
      reduced = static_cast<bool>(
          image::open_image_scaled(path, [](image::ImageSize) { return 8u; }, image::JpegSplit::None));
      if (!whole) why = image::describe_open_failure(path);
    });
    EXPECT_EQ(whole, !c.refusal);
    EXPECT_EQ(reduced, !c.refusal);
    EXPECT_EQ(why, c.refusal.value_or(""));
    EXPECT_LT(cpu, kCpuLimit);
  }
}

}  // namespace
}  // namespace velmora
