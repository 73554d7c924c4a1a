#pragma once
// Every thread the application starts goes through start_thread(): whatever escapes its body is
// logged once at PANIC with the thread's name and the place that started it, and only that thread
// ends; the process goes on.
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>

namespace velmora::threads {

// The PANIC entry's message: "{name}: {what} ({file}:{line})".
std::string panic_message(std::string_view name, std::string_view what,
                          const std::source_location& where);

// The message of the exception being handled (call inside a catch block); "알 수 없는 패닉" when it
// carries no text.
std::string current_exception_text();

// Logs one PANIC entry for the exception being handled (call inside a catch block).
void log_current_exception(std::string_view name, const std::source_location& where) noexcept;

// Starts `body` on a new thread. The caller joins or detaches the returned thread.
std::thread start_thread(std::string name, std::function<void()> body,
                         std::source_location where = std::source_location::current());

}  // namespace velmora::threads
