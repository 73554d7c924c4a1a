#pragma once
// A streaming JSON writer that appends compact JSON (no white space) to a byte buffer. It writes
// what a JSON tree cannot: unsigned 128-bit integers in full, and floats in their shortest
// round-trip form with a fraction part for whole values (1.0, not 1). Non-finite floats become
// null. Strings escape only the quotation mark, the backslash and control characters; invalid
// UTF-8 is written as U+FFFD so the output always parses.
//
// Commas are placed by the writer; the caller keeps keys and values paired and containers closed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The decimal digits of `v` (0 as "0").
std::string u128_decimal(U128 v);

}  // namespace velmora::json
