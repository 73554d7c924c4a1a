/*
 * Turns what ffmpeg prints into the facts of a video and builds the argument lists for the probe,
 * the decoder and the encoder. The facts parse_probe returns feed the other builders:
 * codec_arguments takes its bitrate from them, and the result goes into encoder_arguments. Decoder
 * and encoder must be given the same facts, because raw rgb24 frames carry no header and both ends
 * have to agree on the size. Nothing here starts a process.
 */
#include "blur/video_plan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "platform/ffmpeg.hpp"
#include "util/numeric.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::blur {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoVideoLine = "영상 줄을 찾지 못했어요 (동영상 파일이 맞는지 확인해 주세요)";
constexpr std::string_view kNoSize = "영상 크기를 읽지 못했어요";
constexpr float kDefaultFps = 25;
constexpr double kBitsPerPixel = 0.08;
constexpr std::uint64_t kMinBitrate = 1'000'000;
constexpr std::uint64_t kMaxBitrate = 20'000'000;

// The whole text as a number, or nothing.
template <class T>
std::optional<T> number(std::optional<std::string_view> text) {
  // Leftover characters make the whole text invalid: "29.97" gives a float, while "1.2.3" stops at
  // the second dot and gives nothing.
  if (!text || text->empty()) return std::nullopt;
  T value{};
  const auto [end, err] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (err != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// The view points into `text`, so it lives only as long as the probe text does. Empty means no
// such line.
std::string_view first_video_line(std::string_view text) {
  for (const std::string_view line : text::split_lines(text)) {
    if (line.find("Video:") != std::string_view::npos) return line;
  }
  return {};
}

// Adding one cannot overflow here, since the size pattern admits at most five digits.
std::uint32_t round_up_even(std::uint32_t v) { return v % 2 == 0 ? v : v + 1; }

}  // namespace

Result<VideoFacts> parse_probe(std::string_view text) {
  // At least two digits are asked for on each side of the "x", so a codec tag such as "0x31637661"
  // earlier on the line is not taken for the size.
  static const regex::Pattern kSize(R"((\d{2,5})x(\d{2,5}))");
  static const regex::Pattern kFps(R"(([\d.]+) fps)");
  static const regex::Pattern kRotation(R"(rotation of (-?[\d.]+) degrees|rotate\s*:\s*(-?\d+))");
  static const regex::Pattern kDuration(R"(Duration: (\d+):(\d+):([\d.]+))");

  const std::string_view line = first_video_line(text);
  if (line.empty()) return fail(std::string(kNoVideoLine));
  VideoFacts facts;
  const auto size = kSize.find(line);
  const auto width = size ? number<std::uint32_t>(size->group(1)) : std::nullopt;
  const auto height = size ? number<std::uint32_t>(size->group(2)) : std::nullopt;
  if (!width || !height || *width == 0 || *height == 0) return fail(std::string(kNoSize));
  facts.width = *width;
  facts.height = *height;

  // Without an "fps" on the line the struct's own 25 stays; kDefaultFps serves the case where the
  // matched digits and dots form no number.
  if (const auto fps = kFps.find(line)) facts.fps = number<float>(fps->group(1)).value_or(kDefaultFps);

  // The whole text is searched, because ffmpeg prints the rotation on a line of its own after the
  // "Video:" line. Group 1 belongs to the "rotation of" form, group 2 to the "rotate :" form.
  if (const auto rotation = kRotation.find(text)) {
    const auto degrees = number<float>(rotation->group(1) ? rotation->group(1) : rotation->group(2));
    if (degrees && std::isfinite(*degrees)) {
      // The remainder keeps its sign, which is why both 90 and -90 are tested: 270 gives 90, -90
      // stays, 180 gives 0. ffmpeg turns the frames itself while decoding, so only a quarter turn
      // swaps the sides.
      const long turn = round_sat<long>(*degrees) % 180;
      if (turn == 90 || turn == -90) std::swap(facts.width, facts.height);
    }
  }
  // yuv420p, the encoder's pixel format, halves the colour planes in both directions and needs
  // even sides. A height of 1079 becomes 1080, and the decoder scales to it.
  facts.width = round_up_even(facts.width);
  facts.height = round_up_even(facts.height);

  // "Duration: 00:01:30.00" at 30 fps gives 90 * 30 = 2700 frames. "Duration: N/A" does not match
  // and leaves the total at 0.
  if (const auto duration = kDuration.find(text)) {
    const double seconds = number<double>(duration->group(1)).value_or(0) * 3600 +
                           number<double>(duration->group(2)).value_or(0) * 60 +
                           number<double>(duration->group(3)).value_or(0);
    facts.total = sat_cast<std::uint64_t>(static_cast<double>(facts.fps) * seconds);
  }
  return facts;
}

// No output is named, so ffmpeg describes the input and then exits with an error status; the text
// is the result, not the status.
std::vector<std::string> probe_arguments(const fs::path& input) {
  return {"-hide_banner", "-i", platform::ffmpeg_file_arg(input)};
}

// The scale filter fixes each frame on standard output at width * height * 3 bytes, 6,220,800 for
// 1920x1080. A reader can then cut the stream by counting.
std::vector<std::string> decoder_arguments(const fs::path& input, const VideoFacts& facts) {
  return {"-hide_banner", "-loglevel", "error", "-i", platform::ffmpeg_file_arg(input),
          "-vf", fmt::format("scale={}:{}", facts.width, facts.height),
          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"};
}

std::vector<std::string> codec_arguments(std::string_view encoder_list, const VideoFacts& facts) {
  // A line offers an encoder when its second word is the encoder's name.
  auto offered = [&](std::string_view name) {
    // Comparing the whole word keeps "libx264rgb", or a description that mentions libx264, from
    // counting as libx264.
    for (const std::string_view line : text::split_lines(encoder_list)) {
      const auto words = text::split_white_space(line);
      if (words.size() >= 2 && words[1] == name) return true;
    }
    return false;
  };
  // 1920x1080 at 30 fps gives 62,208,000 * 0.08 = 4,976,640 bits per second. 640x360 at 25 fps
  // gives 460,800, which the clamp lifts to 1,000,000.
  const double pixels_per_second =
      std::max(static_cast<double>(facts.fps), 1.0) * facts.width * facts.height * kBitsPerPixel;
  const std::string bitrate =
      std::to_string(std::clamp(sat_cast<std::uint64_t>(pixels_per_second), kMinBitrate, kMaxBitrate));
  // libx264 runs at a constant quality (crf), so the computed bitrate goes only to the two
  // encoders after it.
  if (offered("libx264")) return {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23"};
  if (offered("libopenh264")) return {"-c:v", "libopenh264", "-b:v", bitrate};
  if (offered("h264_mf")) return {"-c:v", "h264_mf", "-b:v", bitrate};
  return {"-c:v", "mpeg4", "-q:v", "4"};
}

std::vector<std::string> encoder_arguments(const fs::path& input, const VideoFacts& facts, bool keep_audio,
                                           const std::vector<std::string>& codec, const fs::path& output) {
  // Order matters: options before an "-i" describe that input, and the raw frames on standard
  // input must come first to be input 0. The source video is then input 1, as the "-map" values
  // expect.
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                   "-s", fmt::format("{}x{}", facts.width, facts.height),
                                   // fmt writes the shortest text that reads back as the same float.
                                   "-r", fmt::format("{}", facts.fps), "-i", "-"};
  // "1:a?" lets an input without sound pass.
  if (keep_audio) args.insert(args.end(), {"-i", platform::ffmpeg_file_arg(input), "-map", "0:v", "-map", "1:a?", "-c:a", "aac"});
  // The codec goes after the last "-i"; ahead of one, "-c:v" would choose a decoder for that
  // input.
  args.insert(args.end(), codec.begin(), codec.end());
  // The output is a descriptor the encoder inherits: its name tells no format.
  args.insert(args.end(),
              {"-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4", platform::ffmpeg_file_arg(output)});
  return args;
}

}  // namespace velmora::blur
