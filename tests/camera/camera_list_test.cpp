// The encrypted camera list: exact round trips, and every way a stored list can fail to open
// reading as an empty list.
#include "camera/ipcam/camera_list.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "db/db.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

namespace velmora::camera {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Tests a camera list that is stored encrypted in cameras.bin, under a key made from a computer
// fingerprint and the secret in cameras.key. Loading has no error result: whatever goes wrong
// comes back as an empty list, so the tests first save successfully and then change one thing, to
// tie the empty result to that change. Some tests also seal or open the file themselves with the
// db functions, to look behind the save and load pair. The last test goes through the
// application's commands instead.
constexpr std::string_view kHere = "1111111111111111111111111111111111111111111111111111111111111111";
// Differs from kHere only in value, so using it on the same folder acts like opening the files on
// another computer.
constexpr std::string_view kElsewhere = "2222222222222222222222222222222222222222222222222222222222222222";

// A file that cannot be examined gives 0, which fails a comparison with 0600 instead of passing
// unnoticed.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Replaces the whole content. The stream is a temporary, closed at the end of the statement, so
// the bytes are in the file before the next call reads it.
void write_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

TEST(CameraList, RoundTripsExactly) {
  const std::vector<CameraConfig> korean = {
      {"cam-1", "정문 카메라", "rtsp://관리자:p@ss:w0rd!#$%^&*()\"'\\/?@192.168.0.10:554/stream1"},
      {"cam-2", "창고 ☃ 🎥", "/home/user/영상/테스트 영상.mp4"},
  };
  for (const auto& [name, cameras] : std::vector<std::pair<std::string, std::vector<CameraConfig>>>{
           {"Korean names and symbol passwords", korean}, {"empty list", {}}}) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    // Not created here: the first save has to make the folder.
    const fs::path data = dir / "data";
    ASSERT_TRUE(save_camera_list(data, kHere, cameras));
    EXPECT_EQ(load_camera_list(data, kHere), cameras);
    // The file is the sealed compact JSON text, readable with the key of this computer and secret.
    const auto secret = db::load_machine_secret(data / "cameras.key");
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->size(), 32u);
    // Opened without load_camera_list, since a save and a load that shared the same mistake, such
    // as storing plain text, would still round trip.
    const auto plain = db::decrypt_blob(*files::read_all(data / "cameras.bin"), camera_list_key(kHere, *secret));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, camera_list_text(cameras));
    EXPECT_EQ(mode_of(data / "cameras.bin"), 0600u);
    EXPECT_EQ(mode_of(data / "cameras.key"), 0600u);
  }
  EXPECT_EQ(camera_list_text({{"a", "정문", "rtsp://u:p@h/s"}}), R"([{"id":"a","name":"정문","url":"rtsp://u:p@h/s"}])");
}

TEST(CameraList, AListThatCannotBeOpenedReadsAsEmpty) {
  const std::vector<CameraConfig> one = {{"cam", "정문", "rtsp://10.0.0.1/s"}};
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*spoil)(const fs::path& data);
    // Used for loading only; each case saves with kHere.
    std::string_view fingerprint;
  };
  // The replaced secret has the usual 32 bytes, so its content is wrong but not its length. The
  // damaged lists keep the right secret, so there the fault lies in cameras.bin alone.
  const Case cases[] = {
      {"another computer", [](const fs::path&) {}, kElsewhere},
      {"no secret", [](const fs::path& d) { fs::remove(d / "cameras.key"); }, kHere},
      {"another secret", [](const fs::path& d) { write_bytes(d / "cameras.key", std::string(32, 'k')); }, kHere},
      {"no list", [](const fs::path& d) { fs::remove(d / "cameras.bin"); }, kHere},
      {"truncated", [](const fs::path& d) { fs::resize_file(d / "cameras.bin", 20); }, kHere},
      {"shorter than nonce and tag", [](const fs::path& d) { fs::resize_file(d / "cameras.bin", 27); }, kHere},
      {"garbage", [](const fs::path& d) { write_bytes(d / "cameras.bin", std::string(200, '\x5a')); }, kHere},
      {"a folder in its place", [](const fs::path& d) {
         // create_directory cannot take the place of an existing file, so the file has to go
         // first.
         fs::remove(d / "cameras.bin");
         fs::create_directory(d / "cameras.bin");
       }, kHere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path data = dir / "data";
    ASSERT_TRUE(save_camera_list(data, kHere, one));
    c.spoil(data);
    EXPECT_TRUE(load_camera_list(data, c.fingerprint).empty());
  }
  testing::TempDir dir;
  EXPECT_TRUE(load_camera_list(dir / "data", kHere).empty());
  EXPECT_FALSE(fs::exists(dir / "data")) << "reading creates nothing";
}

TEST(CameraList, SealedContentThatIsNotAListReadsAsEmpty) {
  // Each text is sealed with the right key, so decryption succeeds and only the check of the
  // content can reject it. "[] x" is a valid list followed by extra text, which must not pass as
  // an empty list by being cut short.
  for (const std::string plain : {"{}", "[{\"id\":\"a\",\"name\":\"b\"}]", "[] x", "[1]", "not json"}) {
    SCOPED_TRACE(plain);
    testing::TempDir dir;
    const fs::path data = dir / "data";
    // Saving an empty list creates the folder and the secret that the test needs to seal its own
    // text.
    ASSERT_TRUE(save_camera_list(data, kHere, {}));
    const auto secret = db::load_machine_secret(data / "cameras.key");
    write_bytes(data / "cameras.bin", *db::encrypt_blob(plain, camera_list_key(kHere, *secret)));
    EXPECT_TRUE(load_camera_list(data, kHere).empty());
  }
}

TEST(CameraList, SavingOverAListItCannotOpenKeepsItAside) {
  testing::TempDir dir;
  const fs::path data = dir / "data";
  ASSERT_TRUE(save_camera_list(data, kElsewhere, {{"old", "예전", "rtsp://a/b"}}));
  // Read before the next save replaces the file, to compare with the backup byte by byte.
  const std::string old_bytes = *files::read_all(data / "cameras.bin");
  ASSERT_TRUE(save_camera_list(data, kHere, {{"new", "새것", "rtsp://c/d"}}));
  EXPECT_EQ(*files::read_all(data / "cameras.bin.bak"), old_bytes);
  EXPECT_EQ(load_camera_list(data, kHere), (std::vector<CameraConfig>{{"new", "새것", "rtsp://c/d"}}));
  // A list that opens is simply replaced; the backup of the earlier one stays as it was.
  ASSERT_TRUE(save_camera_list(data, kHere, {}));
  EXPECT_EQ(*files::read_all(data / "cameras.bin.bak"), old_bytes);
  EXPECT_TRUE(load_camera_list(data, kHere).empty());
  // Covers all three saves, including the one that made the backup.
  EXPECT_TRUE(testing::temporary_files_in(data).empty());
}

TEST(CameraListCommands, SaveTakesObjectsOrArraysAndListGivesObjectsInOrder) {
  testing::TestApp app;
  // Nothing has been saved yet, and that is an empty list and not an error.
  EXPECT_EQ(json::dump(app.value("ipcam_list", Json::object())), "[]");
  // The array form is positional (id, name, url). The object form may have its keys in any order,
  // and the unknown "extra" is ignored.
  const Json cameras = Json::parse(R"([["b","뒷문","rtsp://u:p%40ss@h/2"],{"url":"rtsp://h/1","extra":1,"name":"정문","id":"a"}])");
  EXPECT_TRUE(app.value("ipcam_save", Json{{"cameras", cameras}}).is_null());
  // The keys come back as id, name, url for both forms, "b" stays ahead of "a" because nothing is
  // sorted, and %40 is not decoded.
  EXPECT_EQ(json::dump(app.value("ipcam_list", Json::object())),
            R"([{"id":"b","name":"뒷문","url":"rtsp://u:p%40ss@h/2"},{"id":"a","name":"정문","url":"rtsp://h/1"}])");
  // An incomplete camera is refused with an error that names the problem, in the object form here
  // and in the array form below.
  const std::string refused = app.error("ipcam_save", Json{{"cameras", Json::parse(R"([{"id":"a","name":"b"}])")}});
  EXPECT_NE(refused.find("missing field `url`"), std::string::npos) << refused;
  EXPECT_NE(app.error("ipcam_save", Json{{"cameras", Json::parse(R"([["a","b"]])")}}).find("invalid length 2"),
            std::string::npos);
  EXPECT_TRUE(app.value("ipcam_save", Json{{"cameras", Json::array()}}).is_null());
  EXPECT_EQ(json::dump(app.value("ipcam_list", Json::object())), "[]");
}

}  // namespace
}  // namespace velmora::camera
