#pragma once
// One accepted connection of the phone server, HTTP/1.1 as browsers speak it: the request head
// (request line and headers) must end within 8 KiB and arrive before one deadline for the whole
// head, the body is read in pieces within its byte limit and time, and one answer ends the
// connection. Nothing here knows the routes; server.cpp does.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace velmora::phone::detail {

using SteadyClock = std::chrono::steady_clock;

inline constexpr std::size_t kHeadLimit = 8192;
inline constexpr auto kHeadDeadline = std::chrono::seconds(5);
// The longest wait for the next body bytes, and for the peer to take the answer.
inline constexpr auto kReadWait = std::chrono::seconds(5);
inline constexpr auto kUploadDeadline = std::chrono::seconds(120);

// An accepted non-blocking socket and the bytes read from it but not used yet. Destroying it
// closes the socket without reading what the peer still sends.
class Connection {
 public:
  explicit Connection(int fd);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Appends what has arrived, at most `max` bytes, to pending(), waiting until `deadline`; false
  // when the peer closed or failed or the time ran out.
  bool fill(SteadyClock::time_point deadline, std::size_t max);
  std::string& pending() { return pending_; }
  // Sends all of `bytes`; false when the peer failed or took nothing for kReadWait.
  bool send_all(std::string_view bytes);

 private:
  int fd_;
  std::string pending_;
  std::vector<char> piece_;
};

struct RequestHead {
  std::string method;
  std::string target;  // as it came, query included
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header of that name (ASCII case ignored).
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class HeadError { Gone, Malformed, TooLarge };

// Reads and parses the head; Gone when the peer closed or `deadline` passed first.
Result<RequestHead, HeadError> read_request_head(Connection& conn, SteadyClock::time_point deadline);

// A Content-Length value: decimal digits only.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

enum class BodyRead { Ok, TooLarge, Broken };

// Reads the body the head frames (Content-Length, chunked, or none) into `body`. TooLarge as soon
// as it would pass `limit`; Broken when the framing is bad, the peer stops, a wait passes
// kReadWait or the whole body takes over kUploadDeadline.
BodyRead read_body_limited(Connection& conn, const RequestHead& head, std::size_t limit, std::vector<std::uint8_t>& body);

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

// What a request gets: its answer, built from the head and, for an upload, the body.
using RequestHandler = std::function<HttpResponse(const RequestHead& head, Connection& conn)>;

// Reads one request, answers it with "Connection: close" and returns; the caller then closes.
// A head that is malformed answers 400, one over 8 KiB 431, one that never came nothing.
void serve_request(Connection& conn, const RequestHandler& handle);

}  // namespace velmora::phone::detail
