// The video facts read from ffmpeg's probe text and the argument lists ffmpeg is started with.
#include "blur/video_plan.hpp"

#include <gtest/gtest.h>

namespace velmora::blur {
namespace {

using Args = std::vector<std::string>;

// Checks the text handling on both sides of ffmpeg, using fixed strings and starting no process.
// parse_probe turns probe text into a VideoFacts or an error message; codec_arguments picks an
// encoder from a listing and derives a bitrate from those facts; the argument builders put size,
// rate and paths into complete command lines. The lists are compared element by element, so a
// changed order fails too.
TEST(ParseProbe, ReadsSizeRotationRateAndLength) {
  struct Case {
    const char* name;
    const char* text;
    std::uint32_t width, height;
    float fps;
    std::uint64_t total;
  };
  // The total is seconds times rate: 60.5 s at 29.97 fps is 1813.185, expected as 1813, and a
  // missing duration gives 0. Quarter turns (-90, 270) swap width and height, while 180 does not.
  // Several texts hold other pairs shaped like a size, such as 0x31637661 or 0x0, which must be
  // passed over for the real one.
  const Case cases[] = {
      {"a phone video turned by -90 degrees",
       "  Duration: 00:00:10.00, start: 0.000000, bitrate: 17000 kb/s\n"
       "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), "
       "1920x1080 [SAR 1:1 DAR 16:9], 16986 kb/s, 30 fps, 30 tbr, 90k tbn (default)\n"
       "      displaymatrix: rotation of -90.00 degrees\n",
       1080, 1920, 30, 300},
      {"an odd width made even, 29.97 fps",
       "  Duration: 00:01:00.50\n  Stream #0:0: Video: mpeg4, yuv420p, 853x480, 29.97 fps, 29.97 tbr\n",
       854, 480, 29.97f, 1813},
      {"two minutes at 30 fps", "Duration: 00:02:00.00, start\nStream #0:0: Video: h264, 640x360, 30 fps\n",
       640, 360, 30, 3600},
      {"no duration line", "Stream #0:0: Video: mjpeg, 320x240, 10 fps\n", 320, 240, 10, 0},
      {"no rate: 25", "Duration: 00:00:02.00\nStream #0:0: Video: rawvideo, 100x50\n", 100, 50, 25, 50},
      {"a rate that is no number: 25", "Stream #0:0: Video: h264, 100x50, 1.2.3 fps\n", 100, 50, 25, 0},
      {"old rotate tag of 270", "Stream #0:0: Video: h264, 640x480, 25 fps\n    rotate          : 270\n", 480, 640,
       25, 0},
      {"half a turn keeps the size", "Stream #0:0: Video: h264, 640x480, 25 fps\nrotation of 180.00 degrees\n", 640,
       480, 25, 0},
      {"the first video line counts",
       "Stream #0:0: Video: h264, 320x240, 15 fps\nStream #0:1: Video: png, 1000x1000, 1 fps\n", 320, 240, 15, 0},
      {"the codec tag is no size", "Stream #0:0: Video: h264 (avc1 / 0x31637661), 0x0, 160x90, 5 fps\n", 160, 90, 5,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto facts = parse_probe(c.text);
    // Stops before facts is dereferenced when it holds an error.
    ASSERT_TRUE(facts) << facts.error();
    EXPECT_EQ(facts->width, c.width);
    EXPECT_EQ(facts->height, c.height);
    // An exact comparison works because the expected rate is a float literal; the double 29.97
    // would differ from the parsed float.
    EXPECT_EQ(facts->fps, c.fps);
    EXPECT_EQ(facts->total, c.total);
  }
}

TEST(ParseProbe, TextsWithoutAVideoOrItsSizeAreRefused) {
  EXPECT_EQ(parse_probe("file.mp4: Invalid data found when processing input\n").error(),
            "영상 줄을 찾지 못했어요 (동영상 파일이 맞는지 확인해 주세요)");
  EXPECT_EQ(parse_probe("").error(), "영상 줄을 찾지 못했어요 (동영상 파일이 맞는지 확인해 주세요)");
  // Here a video line exists but 9x9 and 00x480 are not accepted as sizes, so the message differs
  // from the one for text without any video line.
  EXPECT_EQ(parse_probe("Stream #0:0: Video: h264, 9x9, 25 fps\n").error(), "영상 크기를 읽지 못했어요");
  EXPECT_EQ(parse_probe("Stream #0:0: Video: h264, 00x480, 25 fps\n").error(), "영상 크기를 읽지 못했어요");
}

TEST(CodecArguments, TakesTheFirstOfferedEncoderWithItsBitrate) {
  const std::string x264 = " V....D libx264              libx264 H.264\n";
  const std::string openh264 = " V....D libopenh264          OpenH264 H.264\n";
  const std::string mf = " V..... h264_mf              H264 via MediaFoundation\n";
  // The libx264rgb row contains "libx264" both inside its name and as a word in its description.
  // Neither may count as an offer of libx264, so this list alone must lead to mpeg4.
  const std::string others = "Encoders:\n V..... = Video\n ------\n V.S... mpeg4   MPEG-4 part 2\n"
                             " V....D libx264rgb   libx264 RGB (codec libx264)\n";
  struct Case {
    const char* name;
    std::string list;
    VideoFacts facts;
    Args expected;
  };
  // The choice follows a fixed preference, not the order of the list: libx264 wins although
  // libopenh264 is listed before it. The bitrate is width * height * rate * 0.08, held between
  // 1000000 and 20000000: 854 * 480 * 30 gives 983808 and is raised, 1920 * 1080 * 30 gives
  // 4976640, and 3840 * 2160 * 60 gives 39813120 and is cut. At 4000 x 4000, a rate of 0.5 taken
  // as it is would end at the floor, so 1280000 shows it was counted as 1.
  const Case cases[] = {
      {"libx264 first", others + openh264 + x264, {640, 360, 30, 0},
       {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23"}},
      {"854 x 480 at 30 fps raised to the floor", others + mf + openh264, {854, 480, 30, 0},
       {"-c:v", "libopenh264", "-b:v", "1000000"}},
      {"1080p at 30 fps", openh264, {1920, 1080, 30, 0}, {"-c:v", "libopenh264", "-b:v", "4976640"}},
      {"4K at 60 fps held at the ceiling", mf, {3840, 2160, 60, 0}, {"-c:v", "h264_mf", "-b:v", "20000000"}},
      {"a rate under 1 counts as 1", mf, {4000, 4000, 0.5f, 0}, {"-c:v", "h264_mf", "-b:v", "1280000"}},
      {"none of them: mpeg4", others, {640, 360, 30, 0}, {"-c:v", "mpeg4", "-q:v", "4"}},
      {"an empty list", "", {640, 360, 30, 0}, {"-c:v", "mpeg4", "-q:v", "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codec_arguments(c.list, c.facts), c.expected);
  }
}

TEST(FfmpegArguments, AreTheExactListsWithLocalPathsBehindFile) {
  // The space and the "-i" inside the name show that a path stays one argument and is never split
  // or read as an option.
  const std::filesystem::path input = "/videos/-i clip.mp4";
  const VideoFacts facts{1080, 1920, 29.97f, 0};
  EXPECT_EQ(probe_arguments(input), (Args{"-hide_banner", "-i", "file:/videos/-i clip.mp4"}));
  // Raw video has no header, so decoder and encoder must agree on size and pixel format. The scale
  // here and the encoder's -s come from the same facts: 1080 * 1920 * 3 = 6220800 bytes a frame.
  EXPECT_EQ(decoder_arguments(input, facts),
            (Args{"-hide_banner", "-loglevel", "error", "-i", "file:/videos/-i clip.mp4", "-vf", "scale=1080:1920",
                  "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}));
  // A descriptor path has no extension to tell ffmpeg the container, which is why the expected
  // list names it with "-f mp4".
  const std::filesystem::path out = "/dev/fd/3";
  const Args codec = {"-c:v", "mpeg4", "-q:v", "4"};
  EXPECT_EQ(encoder_arguments(input, facts, false, codec, out),
            (Args{"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1080x1920",
                  "-r", "29.97", "-i", "-", "-c:v", "mpeg4", "-q:v", "4", "-pix_fmt", "yuv420p", "-movflags",
                  "+faststart", "-f", "mp4", "file:/dev/fd/3"}));
  // With sound wanted, the original file becomes input 1 beside the raw frames on input 0. The
  // question mark in "1:a?" makes the audio stream optional, so a silent video does not fail.
  EXPECT_EQ(encoder_arguments(input, {640, 360, 25, 0}, true, codec, out),
            (Args{"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "640x360",
                  "-r", "25", "-i", "-", "-i", "file:/videos/-i clip.mp4", "-map", "0:v", "-map", "1:a?", "-c:a",
                  "aac", "-c:v", "mpeg4", "-q:v", "4", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f",
                  "mp4", "file:/dev/fd/3"}));
  // A relative path is made absolute first.
  EXPECT_EQ(probe_arguments("clip.mp4")[2], "file:" + (std::filesystem::current_path() / "clip.mp4").string());
}

}  // namespace
}  // namespace velmora::blur
