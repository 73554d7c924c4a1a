#pragma once
// History databases for tests: opened with fixed key inputs, and a clock the test moves.
#include <filesystem>

#include <gtest/gtest.h>

#include "db/db.hpp"
#include "util/time.hpp"

namespace velmora::testing {

inline db::HistoryDb open_test_db(const std::filesystem::path& path) {
  auto db = db::open_history_db(path.string(), db::KeyInputs{std::string(64, 'f'), crypto::SecretBytes(std::string(32, 's'))});
  if (!db) {
    ADD_FAILURE() << db.error();
    std::abort();
  }
  return std::move(*db);
}

// A clock that stands still until the test sets it.
class SetClock final : public timeutil::Clock {
 public:
  explicit SetClock(timeutil::SystemTime t) : t_(t) {}
  timeutil::SystemTime now() const override { return t_; }
  void set(timeutil::SystemTime t) { t_ = t; }

 private:
  timeutil::SystemTime t_;
};

}  // namespace velmora::testing
