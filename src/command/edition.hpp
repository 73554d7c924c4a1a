#pragma once
// Identity of the edition this program was built as (its row of products/<id>.json).
#include <string_view>

namespace velmora::command {

struct EditionIdentity {
  std::string_view id;            // "photo"
  std::string_view product_name;  // "Velmora Photo"
  std::string_view identifier;    // "com.corlane.velmora.photo": names the data folders
  std::string_view window_title;  // "Velmora 사진 규격 맞춤"
  std::string_view version;       // "0.19.0"
};

const EditionIdentity& built_edition();

}  // namespace velmora::command
