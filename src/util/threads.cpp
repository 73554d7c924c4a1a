/*
 * Turns an exception that leaves a thread's body into one log entry. The wrapper in start_thread
 * catches it and calls log_current_exception, which gets the text by rethrowing it inside
 * current_exception_text.
 */
#include "util/threads.hpp"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "util/log.hpp"

namespace velmora::threads {

std::string panic_message(std::string_view name, std::string_view what,
                          const std::source_location& where) {
  return fmt::format("{}: {} ({}:{})", name, what, where.file_name(), where.line());
}

std::string current_exception_text() {
  try {
    // With no exception being handled, a bare throw calls std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "알 수 없는 패닉";
  }
}

void log_current_exception(std::string_view name, const std::source_location& where) noexcept {
  try {
    const std::string message = panic_message(name, current_exception_text(), where);
    logging::log_line("PANIC", message);
    // The usual report still reaches the standard error stream.
    std::fprintf(stderr, "panic: %s\n", message.c_str());
  } catch (...) {
  }
}

std::thread start_thread(std::string name, std::function<void()> body,
                         std::source_location where) {
  // The closure owns the name and body, since the thread may outlive this call.
  return std::thread([name = std::move(name), body = std::move(body), where]() noexcept {
    try {
      body();
    } catch (...) {
      log_current_exception(name, where);
    }
  });
}

}  // namespace velmora::threads
