#pragma once
// A real SpawnOpener whose program is a small script that records its arguments, so tests see
// exactly what the desktop opener would have been given.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "platform/opener.hpp"
#include "util/files.hpp"

namespace velmora::testing {

class OpenerProbe {
 public:
  explicit OpenerProbe(const std::filesystem::path& folder)
      : script_(folder / "fake-open"), out_(folder / "fake-open.out") {
    std::ofstream(script_) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                           << out_.string() << "\"\n";
    ::chmod(script_.c_str(), 0755);
    opener_ = std::make_unique<platform::SpawnOpener>(script_.string(), [this](int) {
      done_.set_value();
    });
  }

  platform::Opener& opener() { return *opener_; }

  // The arguments of the one run, one per line, once the program has ended.
  std::string arguments() {
    if (done_.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      return "<the opener did not finish>";
    }
    auto text = files::read_all(out_);
    return text ? *text : "<no output>";
  }

 private:
  std::filesystem::path script_;
  std::filesystem::path out_;
  std::promise<void> done_;
  std::unique_ptr<platform::SpawnOpener> opener_;
};

}  // namespace velmora::testing
