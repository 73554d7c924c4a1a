#pragma once
// Texts of the cut-out and focus features that the user or the log sees.
#include <string_view>

namespace velmora::cutout {

inline constexpr std::string_view kModelNotInstalled =
    "배경 지우기 모델이 설치되지 않았어요. 프로젝트 폴더에서 bash scripts/download_models.sh 를 실행해 주세요.";
inline constexpr std::string_view kModelLoadFailedLog = "배경 지우기 모델을 못 올림: {}";

inline constexpr std::string_view kNoClearSubject = "사진 속 주인공을 뚜렷하게 찾지 못했어요";
inline constexpr std::string_view kSubjectTooSmall = "주인공이 너무 작아요";
inline constexpr std::string_view kSubjectFillsPicture = "배경과 주인공을 나누지 못했어요";

}  // namespace velmora::cutout
