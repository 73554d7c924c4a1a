#pragma once
// The application log: one entry per call, "{time} [{level}] {message}\n", appended under one lock.
// Inactive until set_log_path() is called once; every failure is swallowed.
#include <filesystem>
#include <string_view>

namespace velmora::app {

// Sets the log file path once for the process; later calls have no effect.
void set_log_path(const std::filesystem::path& path);

// The log file path, or an empty path while logging is inactive.
std::filesystem::path log_path();

void log_line(std::string_view level, std::string_view message) noexcept;

}  // namespace velmora::app
