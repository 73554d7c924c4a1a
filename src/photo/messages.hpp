#pragma once
// Texts the photo feature shows the user.
#include <string_view>

namespace velmora::photo::messages {

inline constexpr std::string_view kLogoUnreadable = "로고를 열 수 없어요: {}";
// The output would not fit the picture memory limit (width, height).
inline constexpr std::string_view kOutputTooLarge = "결과 사진이 너무 커요 ({}×{}). 규격의 가로·세로를 줄여 주세요";
inline constexpr std::string_view kOutputEmpty = "규격의 가로나 세로가 0이라 사진을 만들 수 없어요";

}  // namespace velmora::photo::messages
