#pragma once
// Texts the photo feature shows the user.
#include <string_view>

namespace velmora::photo::messages {

inline constexpr std::string_view kLogoUnreadable = "로고를 열 수 없어요: {}";
// The output would not fit the picture memory limit (width, height).
inline constexpr std::string_view kOutputTooLarge = "결과 사진이 너무 커요 ({}×{}). 규격의 가로·세로를 줄여 주세요";
inline constexpr std::string_view kOutputEmpty = "규격의 가로나 세로가 0이라 사진을 만들 수 없어요";


// Photo runs and previews.
inline constexpr std::string_view kHeicRefused =
    "아이폰 HEIC 사진은 아직 못 읽어요 — 사진 앱에서 JPG 로 내보내거나 아이폰 설정 > 카메라 > 포맷 > '높은 호환성'으로 찍어 주세요";
inline constexpr std::string_view kPhotoUnreadable = "사진을 열 수 없어요: {}";
inline constexpr std::string_view kNoPresets = "규격을 하나 이상 골라 주세요";
inline constexpr std::string_view kNoPhotos = "사진(JPG·PNG·WEBP·BMP·GIF·TIFF)을 찾지 못했어요";
inline constexpr std::string_view kOutDirFailed = "결과 폴더를 만들 수 없어요: {}";
// A folder of the photo list whose listing failed (the reason).
inline constexpr std::string_view kFolderUnreadable = "폴더를 읽지 못했어요: {}";

}  // namespace velmora::photo::messages
