#pragma once
// What the video mosaic reads from ffmpeg's probe and the argument lists it starts ffmpeg with.
// Pure: the tests hold them against canned probe texts and encoder lists.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmora::blur {

struct VideoFacts {
  std::uint32_t width = 0;   // even, after rotation
  std::uint32_t height = 0;  // even, after rotation
  float fps = 25;
  std::uint64_t total = 0;  // estimated frame count; 0 when the probe gives no duration
};

// The facts of the first "Video:" line of ffmpeg's probe text (its standard error), turned by the
// rotation the text names and rounded up to even sizes. Errors: "영상 줄을 찾지 못했어요 (동영상
// 파일이 맞는지 확인해 주세요)", "영상 크기를 읽지 못했어요".
Result<VideoFacts> parse_probe(std::string_view text);

std::vector<std::string> probe_arguments(const std::filesystem::path& input);
std::vector<std::string> decoder_arguments(const std::filesystem::path& input, const VideoFacts& facts);

// The codec arguments for the first of libx264, libopenh264 and h264_mf that the "-encoders" list
// offers (a line offers an encoder when its second word is the name), else mpeg4 at quality 4.
std::vector<std::string> codec_arguments(std::string_view encoder_list, const VideoFacts& facts);

// The encoder writes MP4 to `output` (the descriptor it inherits, "/dev/fd/3").
std::vector<std::string> encoder_arguments(const std::filesystem::path& input, const VideoFacts& facts,
                                           bool keep_audio, const std::vector<std::string>& codec,
                                           const std::filesystem::path& output);

}  // namespace velmora::blur
