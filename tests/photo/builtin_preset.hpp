#pragma once
// A preset the program comes with, by its id; a test fails when there is none.
#include <string_view>

#include <gtest/gtest.h>

#include "photo/preset.hpp"

namespace velmora::photo {

inline Preset builtin(std::string_view id) {
  const auto presets = builtin_presets();
  for (const Preset& p : *presets) {
    if (p.id == id) return p;
  }
  ADD_FAILURE() << "no preset " << id;
  return {};
}

}  // namespace velmora::photo
