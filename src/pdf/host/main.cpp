// velmora-pdf: the PDF engine host. The program starts it with its end of a socket as fd 3 and a
// shared-memory file for pixels as fd 4, and talks to it one request at a time. Documents come
// from strangers, so the engine runs here, limited, where a crash or a runaway file ends only this
// process: the program notices, reports the file and starts a new host.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "pdf/host/engine_server.hpp"
#include "pdf/protocol.hpp"

namespace {

// Address space for the whole host, engine and pixels included.
constexpr rlim_t kAddressSpaceBytes = 2ull * 1024 * 1024 * 1024;
// CPU seconds one request may use.
constexpr rlim_t kCpuSecondsPerRequest = 60;
// Blocks up to this size come from the heap, and the heap keeps this much free at its top.
constexpr int kKeptBlockBytes = 64 * 1024 * 1024;

void limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit value{soft, hard};
  ::setrlimit(resource, &value);
}

// Gives the next request its own CPU allowance: the limit is moved to what was used so far plus
// the allowance. Passing it raises SIGXCPU, which ends the host.
void allow_cpu_for_one_request() {
  rusage used{};
  ::getrusage(RUSAGE_SELF, &used);
  const rlim_t seconds = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
  limit(RLIMIT_CPU, seconds + kCpuSecondsPerRequest, RLIM_INFINITY);
}

}  // namespace

int main() {
  namespace proto = velmora::pdf::protocol;
  limit(RLIMIT_CORE, 0, 0);
  limit(RLIMIT_AS, kAddressSpaceBytes, kAddressSpaceBytes);
  // The engine allocates and frees a page's worth of text and glyph records on every page: freed
  // memory is kept for the next page rather than handed back to the system and faulted in again.
  ::mallopt(M_MMAP_THRESHOLD, kKeptBlockBytes);
  ::mallopt(M_TRIM_THRESHOLD, kKeptBlockBytes);
  velmora::pdf::host::EngineServer server(proto::kHostPixelsFd);
  std::string request;
  while (true) {
    // The program closed its end, or is gone: a host stuck in the engine meanwhile is ended by
    // its CPU limit. (A parent-death signal would follow the thread that started the host.)
    if (!proto::read_frame(proto::kHostSocketFd, -1, request)) return 0;
    allow_cpu_for_one_request();
    if (!proto::write_frame(proto::kHostSocketFd, server.handle(request))) return 0;
  }
}
