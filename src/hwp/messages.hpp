#pragma once
// The texts users see when a document cannot be read.
namespace velmora::hwp::messages {

inline constexpr const char* kNotWordDocument = "HWP·HWPX 문서가 아니에요";
inline constexpr const char* kCannotOpen = "문서를 열 수 없어요: {}";

inline constexpr const char* kNotHwpx = "한글(HWPX) 문서가 아니거나 망가졌어요";
inline constexpr const char* kNoHwpxSection = "한글 문서 본문(section)을 찾지 못했어요";
inline constexpr const char* kHwpxUnreadable = "한글 문서 본문을 읽을 수 없어요 (암호 문서인지 확인해 주세요)";
inline constexpr const char* kHwpxRepeatedEntry =
    "같은 이름({})이 두 번 들어 있는 한글(HWPX) 문서라 가릴 수 없어요. 한글에서 다시 저장해 주세요";
inline constexpr const char* kHwpxTooLarge = "한글 문서 본문이 너무 커요 (256MB 넘음)";

// A body over the limits of what one document may take while it is read (doc_text.hpp).
inline constexpr const char* kTooMuchText =
    "한글 문서가 너무 커서 읽지 않았어요 (글자 1600만 자, 문단 100만 개, 본문 태그 800만 개까지 읽어요)";

inline constexpr const char* kNotHwp = "한글(HWP) 문서가 아니거나 망가졌어요";
inline constexpr const char* kNoFileHeader = "한글 문서 머리 정보가 없어요";
inline constexpr const char* kNotHwp5 =
    "한글 5.0 문서가 아니에요 (한글 97 등 옛 문서는 한글에서 다른 이름으로 저장해 주세요)";
inline constexpr const char* kPassword = "암호가 걸린 문서예요. 한글에서 암호를 푼 뒤 넣어 주세요";
inline constexpr const char* kDistribution = "배포용 문서는 가릴 수 없어요. 원본 문서를 넣어 주세요";
inline constexpr const char* kInflateFailed = "한글 문서 본문을 풀 수 없어요: {}";
inline constexpr const char* kHwpTooLarge = "256MB 보다 커요";
inline constexpr const char* kTruncated = "한글 문서 본문이 잘렸어요";
inline constexpr const char* kNoHwpSection = "한글 문서 본문을 찾지 못했어요";
inline constexpr const char* kHwpUnfitText =
    "그림·개체 설명이나 필드 명령의 길이가 기록과 맞지 않는 한글(HWP) 문서라 가린 사본을 만들 수 없어요. 한글에서 다시 저장한 뒤 넣어 주세요";
inline constexpr const char* kHwpAuthorsKept =
    "메모나 변경 추적의 작성자 정보가 든 한글(HWP) 문서라 가린 사본을 만들 수 없어요. 한글에서 HWPX로 저장한 뒤 넣어 주세요";

}  // namespace velmora::hwp::messages
