// The fixture builders checked by readers written by others: olefile reads every stream of the HWP 5
// files they make, unzip tests every HWPX package.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwp/raw_deflate.hpp"
#include "support/independent_readers.hpp"
#include "support/sample_docs.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_raw.hpp"

namespace velmora {
namespace {

using testing::HwpBytes;
using testing::HwpFile;

// Builds HWP files in three variants, plus one HWPX package, saves them to a temporary folder and
// compares what comes back with what went in. Each HWP variant carries the same long paragraph,
// picture, edit history and summary, so the cases differ in flags, container version and header
// length. The HWPX package is checked twice: as a file on disk, and as raw entries in their stored
// order.
TEST(DocBuilders, HwpFilesReadByOlefileTable) {
  // That is 3001 UTF-16 units, at least 6002 bytes, more than the 4095 that the 12-bit size field
  // of a record header can hold.
  const HwpBytes records = testing::hwp_text_paragraph(std::string(3000, 'x') + "끝");  // extended size
  const auto variant = [&](std::uint32_t properties, std::uint16_t version, std::size_t header) {
    HwpFile f;
    f.properties = properties;
    f.version = version;
    f.file_header_size = header;
    f.sections = {{"Section0", records}};
    f.bindata = {{"BIN0001.png", {1, 2, 3}}};
    f.doc_history = true;
    f.summary = HwpBytes{1, 2};
    return f;
  };
  const struct {
    const char* name;
    HwpFile file;
    int sector;
  } cases[] = {
      {"compressed v3", variant(testing::kHwpCompressed, 3, 256), 512},
      {"plain v4", variant(0, 4, 256), 4096},
      {"password and distribution bits, 20-byte header", variant(testing::kHwpPassword | testing::kHwpDistribution, 3, 20), 512},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(dir / "f.hwp", testing::build_hwp(c.file));
    std::string error;
    const auto dump = testing::olefile_dump(dir / "f.hwp", &error);
    ASSERT_TRUE(dump) << error;
    EXPECT_EQ(dump->sector_size, c.sector);
    const HwpBytes& header = dump->streams.at("FileHeader");
    ASSERT_EQ(header.size(), c.file.file_header_size);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 17), "HWP Document File");
    // The 20-byte header of the third case ends before the flags at offset 36. The flags used here
    // fit in one byte, so comparing the lowest byte is enough.
    if (header.size() >= 40) {
      EXPECT_EQ(header[36], c.file.properties);
    }
    HwpBytes body = dump->streams.at("BodyText/Section0");
    // The third case sets the password and distribution bits but not the compressed one, so its
    // body is compared as stored.
    if ((c.file.properties & testing::kHwpCompressed) != 0) body = *hwp::detail::raw_inflate(body, 1u << 20);
    EXPECT_EQ(body, records);
    EXPECT_TRUE(dump->streams.contains("DocHistory/VersionLog1"));
    EXPECT_TRUE(dump->streams.contains("\005HwpSummaryInformation"));
  }
  testing::write_file(dir / "sample.hwp", testing::sample_hwp(true));
  EXPECT_TRUE(testing::olefile_dump(dir / "sample.hwp"));
}

TEST(DocBuilders, HwpxPackagesPassUnzipTest) {
  testing::TempDir dir;
  testing::write_file(dir / "sample.hwpx", testing::sample_hwpx());
  EXPECT_TRUE(testing::unzip_tests_ok(dir / "sample.hwpx"));
  const auto raw = testing::read_raw_zip(testing::sample_hwpx());
  ASSERT_TRUE(raw);
  // Passing the unzip test says nothing about order, so the raw entries are read too: the type
  // must come first and uncompressed to be readable at a fixed place.
  EXPECT_EQ(raw->front().name, "mimetype");
  EXPECT_EQ(raw->front().method, 0) << "stored";
  EXPECT_EQ(raw->front().data, "application/hwp+zip");
}

}  // namespace
}  // namespace velmora
