#pragma once
// One accepted connection of the phone server, HTTP/1.1 as browsers speak it: the request head
// (request line and headers) must end within 8 KiB and arrive before one deadline for the whole
// head (the listener's event loop reads it), the body is read in pieces within its byte limit and
// time, and one answer ends the connection. Nothing here knows the routes; server.cpp does.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "phone/upload_floor.hpp"
#include "util/result.hpp"

namespace velmora::phone::detail {

using SteadyClock = std::chrono::steady_clock;

inline constexpr std::size_t kHeadLimit = 8192;
inline constexpr auto kHeadDeadline = std::chrono::seconds(5);
// The longest wait for the next body bytes, and for the peer to take the answer.
inline constexpr auto kReadWait = std::chrono::seconds(5);
inline constexpr auto kUploadDeadline = std::chrono::seconds(120);

// Whether a failed read or write on a non-blocking socket only has to wait.
inline bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// An accepted non-blocking socket and the bytes read from it but not used yet. Destroying it
// closes the socket without reading what the peer still sends.
class Connection {
 public:
  // `pending`: what was read past the head.
  Connection(int fd, std::string pending);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Appends what has arrived, at most `max` bytes, to pending(), waiting until `deadline`; false
  // when the peer closed or failed or the time ran out.
  bool fill(SteadyClock::time_point deadline, std::size_t max);
  std::string& pending() { return pending_; }
  // Sends all of `bytes`; false when the peer failed or took nothing for kReadWait.
  bool send_all(std::string_view bytes);
  // Whether the body is still being read (read_body_limited has not returned); any thread may ask.
  bool reading_body() const { return !body_read_.load(); }
  void mark_body_read() { body_read_.store(true); }

 private:
  int fd_;
  std::string pending_;
  std::vector<char> piece_;
  std::atomic<bool> body_read_{false};
};

struct RequestHead {
  std::string method;
  std::string target;  // as it came, query included
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header of that name (ASCII case ignored).
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class HeadError { Malformed, TooLarge };

// Takes a whole head from the front of `bytes` (what has come so far); nullopt while it has not
// ended within kHeadLimit.
Result<std::optional<RequestHead>, HeadError> take_request_head(std::string& bytes);

// A Content-Length value: decimal digits only.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

enum class BodyRead { Ok, TooLarge, Broken };

// Reads the body the head frames (Content-Length, chunked, or none) into `body`. TooLarge as soon
// as it would pass `limit`; Broken when the framing is bad, the peer stops, a wait passes
// kReadWait, the bytes fall below `floor` or the whole body takes over kUploadDeadline.
BodyRead read_body_limited(Connection& conn, const RequestHead& head, std::size_t limit, std::vector<std::uint8_t>& body,
                           const UploadFloor& floor = {});

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

// What a request gets. `answer` decides from the head alone, or passes a request with a body on
// (nullopt) to `upload`, which reads the body from the connection on a request thread.
struct Routes {
  std::function<std::optional<HttpResponse>(const RequestHead& head)> answer;
  std::function<HttpResponse(const RequestHead& head, Connection& conn)> upload;
};

// An answer with an empty body (404, and 400 or 431 for a head that cannot be taken).
HttpResponse empty_response(int status);
// The bytes of an answer with "Connection: close".
std::string response_bytes(const HttpResponse& response);
// Reads the body of an upload `answer` passed on, and answers it; a failure answers 500.
void serve_upload(Connection& conn, const RequestHead& head, const Routes& routes);

}  // namespace velmora::phone::detail
