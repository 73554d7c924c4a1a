// The administrative units an address begins with: provinces and metropolitan cities, cities,
// counties and districts, each by its name without the suffix.
#include <algorithm>
#include <array>

#include "pii/rules.hpp"

namespace velmora::pii {

namespace {

// Tells whether a word is the name of a Korean administrative unit written with its suffix.
// is_region_word cuts off the first suffix that fits and looks up the rest in the one table
// belonging to that suffix. The tables hold names without suffixes and are fixed at compile time,
// so a name added to one is accepted only with that table's suffix.
constexpr std::array kSpecialCities = std::to_array<std::string_view>({"서울"});
constexpr std::array kMetropolitanCities =
    std::to_array<std::string_view>({"부산", "대구", "인천", "광주", "대전", "울산"});
constexpr std::array kSelfGoverningCities = std::to_array<std::string_view>({"세종"});
// These names are in kProvinces as well, so both "강원특별자치도" and "강원도" are found.
constexpr std::array kSelfGoverningProvinces = std::to_array<std::string_view>({"제주", "강원", "전북"});
// Long and short forms stand side by side: "충청북도" matches through "충청북", "충북도" through "충북".
constexpr std::array kProvinces = std::to_array<std::string_view>({
    "경기", "강원", "충청북", "충청남", "전라북", "전라남", "경상북", "경상남", "제주",
    "충북", "충남", "전북", "전남", "경북", "경남",
});
// Cities, also the metropolitan ones written short ("서울시").
constexpr std::array kCities = std::to_array<std::string_view>({
    "서울", "부산", "대구", "인천", "광주", "대전", "울산", "세종", "수원", "성남", "의정부", "안양", "부천",
    "광명", "평택", "동두천", "안산", "고양", "과천", "구리", "남양주", "오산", "시흥", "군포", "의왕", "하남",
    "용인", "파주", "이천", "안성", "김포", "화성", "양주", "포천", "여주", "춘천", "원주", "강릉", "동해",
    "태백", "속초", "삼척", "청주", "충주", "제천", "천안", "공주", "보령", "아산", "서산", "논산", "계룡",
    "당진", "전주", "군산", "익산", "정읍", "남원", "김제", "목포", "여수", "순천", "나주", "광양", "포항",
    "경주", "김천", "안동", "구미", "영주", "영천", "상주", "문경", "경산", "창원", "진주", "통영", "사천",
    "김해", "밀양", "거제", "양산", "제주", "서귀포",
});
constexpr std::array kCounties = std::to_array<std::string_view>({
    "가평", "양평", "연천", "홍천", "횡성", "영월", "평창", "정선", "철원", "화천", "양구", "인제", "고성",
    "양양", "보은", "옥천", "영동", "증평", "진천", "괴산", "음성", "단양", "금산", "부여", "서천", "청양",
    "홍성", "예산", "태안", "완주", "진안", "무주", "장수", "임실", "순창", "고창", "부안", "담양", "곡성",
    "구례", "고흥", "보성", "화순", "장흥", "강진", "해남", "영암", "무안", "함평", "영광", "장성", "완도",
    "진도", "신안", "의성", "청송", "영양", "영덕", "청도", "고령", "성주", "칠곡", "예천", "봉화", "울진",
    "울릉", "의령", "함안", "창녕", "남해", "하동", "산청", "함양", "거창", "합천", "기장", "달성", "군위",
    "강화", "옹진", "울주",
});
// Districts of the metropolitan cities and of the large cities.
constexpr std::array kDistricts = std::to_array<std::string_view>({
    "종로", "중", "용산", "성동", "광진", "동대문", "중랑", "성북", "강북", "도봉", "노원", "은평", "서대문",
    "마포", "양천", "강서", "구로", "금천", "영등포", "동작", "관악", "서초", "강남", "송파", "강동", "서",
    "동", "남", "북", "영도", "부산진", "동래", "해운대", "사하", "금정", "연제", "수영", "사상", "수성",
    "달서", "미추홀", "연수", "남동", "부평", "계양", "광산", "유성", "대덕", "장안", "권선", "팔달", "영통",
    "수정", "중원", "분당", "만안", "동안", "상록", "단원", "덕양", "일산동", "일산서", "처인", "기흥", "수지",
    "원미", "소사", "오정", "상당", "서원", "흥덕", "청원", "동남", "서북", "완산", "덕진", "의창", "성산",
    "마산합포", "마산회원", "진해",
});

// Compares whole names byte for byte; the length is a template parameter because the tables differ
// in size.
template <std::size_t N>
bool named(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// The first suffix that fits decides, with no second try: "서울광역시" is looked up among the
// metropolitan cities, is not there, and gives false although it also ends in "시".
bool is_region_word(std::string_view word) {
  // Longer suffixes first: "특별자치도" also ends in "도".
  const auto before = [&](std::string_view suffix) -> std::optional<std::string_view> {
    // A word that is nothing but the suffix, such as "시", does not count, so the name looked up is
    // never empty.
    if (word.size() <= suffix.size() || !word.ends_with(suffix)) return std::nullopt;
    return word.substr(0, word.size() - suffix.size());
  };
  if (const auto n = before("특별자치시")) return named(kSelfGoverningCities, *n);
  if (const auto n = before("특별자치도")) return named(kSelfGoverningProvinces, *n);
  // Has to come before "시", which would cut "서울특별시" to "서울특별", a name in no table.
  if (const auto n = before("특별시")) return named(kSpecialCities, *n);
  if (const auto n = before("광역시")) return named(kMetropolitanCities, *n);
  if (const auto n = before("도")) return named(kProvinces, *n);
  if (const auto n = before("시")) return named(kCities, *n);
  if (const auto n = before("군")) return named(kCounties, *n);
  // "강남구" is looked up as "강남" and "남구" as "남", which is why the district table has one-syllable
  // entries.
  if (const auto n = before("구")) return named(kDistricts, *n);
  // Reached when no suffix fits, so a bare "서울" is not a region word.
  return false;
}

}  // namespace velmora::pii
