// The native program's run for the page's tests: the keys come from
// standard input and the terminal bytes go to standard output, as for
// build/musternetz on pipes (no picture is shown there); at the end the
// framebuffer, 480 rows of 640 colour indices, is written to the file named
// by the first argument. With a second, the protocol record is kept, and
// that file gets the network at the end as the inside view shows it (one
// line of JSON: its weights, answers, targets, errors and the whole error
// curve, floats in 9 digits, doubles in 17), then the record's table for a
// spreadsheet.
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "app/program.h"
#include "net/net_state.h"
#include "training/graphics_surface.h"
#include "training/insight.h"

namespace {

// The snapshot at the end of the run, as the page gets it, with the whole
// curve.
std::string Snapshot() {
  const int lastEpoch = netConfig.epochCount;
  const display::Insight& insight = InsightNow(lastEpoch >= 0 ? lastEpoch : -1, lastEpoch);
  return InsightJson(insight, insight.curve) + "\n";
}

bool Write(const char* name, const void* bytes, size_t size) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr,
                 "usage: native_run FRAMEBUFFER_FILE [INSIGHT_FILE] < keys > terminal_bytes\n");
    return 2;
  }
  if (argc == 3) KeepProtocolRecord(true);
  RunProgram();
  if (!Write(argv[1], graphicsSurface.pixel, sizeof graphicsSurface.pixel)) return 1;
  if (argc == 3) {
    const std::string insight = Snapshot() + ProtocolCsv();
    if (!Write(argv[2], insight.data(), insight.size())) return 1;
  }
  return 0;
}
