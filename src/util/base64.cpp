/*
 * Converts between bytes and Base64 text, three bytes to four characters at a time. Encoding looks
 * each 6-bit group up in the alphabet; decoding uses a reverse table computed from that same
 * alphabet at compile time, so the two cannot drift apart. The plain decode runs the checked one
 * and drops its error text.
 */
#include "util/base64.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace velmora::base64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_reverse() {
  std::array<int, 256> r{};
  // The zero fill would read as the value of 'A', so each entry is first marked -1, meaning not in
  // the alphabet.
  for (auto& v : r) v = -1;
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kAlphabet[i])] = i;
  return r;
}
constexpr auto kReverse = make_reverse();
}  // namespace

std::string encode(std::string_view bytes) {
  // Written through a pointer into a buffer sized once: camera frames of 100 KB go out many times
  // a second.
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  char* o = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    // Packs three bytes into 24 bits and cuts them into four 6-bit indexes: "Man" is 0x4D616E,
    // indexes 19, 22, 5, 46, written "TWFu".
    const unsigned v = (static_cast<unsigned>(in[i]) << 16) | (static_cast<unsigned>(in[i + 1]) << 8) | in[i + 2];
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes left over still fill a group of four, which the rounded-up buffer size has
  // room for: "M" becomes "TQ==" and "Ma" becomes "TWE=".
  if (rest > 0) {
    unsigned v = static_cast<unsigned>(in[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned>(in[i + 1]) << 8;
    o[0] = kAlphabet[(v >> 18) & 63];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

Result<std::string> decode_checked(std::string_view text) {
  if (text.size() % 4 != 0) return fail(fmt::format("Invalid input length: {}", text.size()));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    unsigned v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // '=' counts as padding only in the last two places of the last group; elsewhere the table
      // rejects it as a symbol. The shift still happens, so the real bytes keep their positions in
      // v.
      if (c == '=' && last && j >= 2) {
        ++pad;
        v <<= 6;
        continue;
      }
      // A symbol after padding, as in "TQ=A", ends here.
      if (pad > 0) return fail(std::string("Invalid padding"));
      const int d = kReverse[static_cast<unsigned char>(c)];
      if (d < 0) {
        return fail(fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(c), i + j));
      }
      v = (v << 6) | static_cast<unsigned>(d);
    }
    out += static_cast<char>((v >> 16) & 0xFF);
    // Each '=' takes away one output byte: "TWE=" gives two, "TQ==" one.
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  auto r = decode_checked(text);
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace velmora::base64
