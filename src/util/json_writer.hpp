#pragma once
// A streaming JSON writer that appends compact JSON (no white space) to a byte buffer. It writes
// what a JSON tree cannot: unsigned 128-bit integers in full, and floats in their shortest
// round-trip form with a fraction part for whole values (1.0, not 1). Non-finite floats become
// null. Strings escape only the quotation mark, the backslash and control characters; invalid
// UTF-8 is written as U+FFFD so the output always parses.
//
// Commas are placed by the writer; the caller keeps keys and values paired and containers closed.
//
// `Builder` takes the same calls and builds the JSON value instead, so one function written against
// either can give a record's text or its value without writing one and parsing it back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace velmora::json {

__extension__ typedef unsigned __int128 U128;

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null();
  void boolean(bool v);
  void string(std::string_view s);
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void u128(U128 v);
  void f32(float v);
  void f64(double v);

 private:
  void before_value();

  std::string& out_;
  std::vector<bool> first_;    // per open container: nothing written in it yet
  bool after_key_ = false;
};

// Builds the value the Writer's text would parse to. Strings are stored as the Writer writes them
// (invalid UTF-8 as U+FFFD); non-finite floats are null; a 128-bit integer past 2^64 - 1 becomes the
// nearest double, as a reader of the text sees it. Single-precision values are kept by `floats`:
// `shortest`, the double its shortest text reads as (json::f32), or `widened`, the float's own value
// as a double.
class Builder {
 public:
  enum class Floats { shortest, widened };

  explicit Builder(Floats floats = Floats::shortest) : floats_(floats) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null();
  void boolean(bool v);
  void string(std::string_view s);
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void u128(U128 v);
  void f32(float v);
  void f64(double v);

  // The value built; the builder is empty afterwards.
  Json take() { return std::move(root_); }

 private:
  // Places `v` where the builder is and answers where it went.
  Json* put(Json v);

  Floats floats_;
  Json root_;
  std::vector<Json*> open_;
  std::string key_;
};

// The decimal digits of `v` (0 as "0").
std::string u128_decimal(U128 v);

}  // namespace velmora::json
