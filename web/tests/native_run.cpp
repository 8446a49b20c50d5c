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

void Number(std::string& out, double value, int digits) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  out += text;
}

template <typename T>
void Field(std::string& out, const char* name, std::span<const T> values, int digits) {
  out += out.empty() ? "{\"" : ",\"";
  out += name;
  out += "\":[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    Number(out, double(values[i]), digits);
  }
  out += ']';
}

std::string Snapshot() {
  const int lastEpoch = netConfig.epochCount;
  const display::Insight& insight = InsightNow(lastEpoch >= 0 ? lastEpoch : -1, lastEpoch);
  std::string out;
  const int shape[] = {insight.gridWidth, insight.gridHeight, insight.hidden,   insight.outputs,
                       insight.patterns,  insight.epoch,      insight.lastEpoch};
  Field(out, "shape", std::span<const int>(shape), 9);
  Field(out, "hiddenWeights", std::span<const float>(insight.hiddenWeights), 9);
  Field(out, "outputWeights", std::span<const float>(insight.outputWeights), 9);
  Field(out, "answers", std::span<const float>(insight.answers), 9);
  Field(out, "targets", std::span<const float>(insight.targets), 9);
  Field(out, "errors", std::span<const double>(insight.errors), 17);
  const double total[] = {insight.totalError};
  Field(out, "totalError", std::span<const double>(total), 17);
  std::string epochs, errors;
  for (const display::ErrorPoint& point : insight.curve) {
    if (!epochs.empty()) {
      epochs += ',';
      errors += ',';
    }
    epochs += std::to_string(point.epoch);
    Number(errors, point.error, 17);
  }
  out += ",\"curveEpochs\":[" + epochs + "],\"curveErrors\":[" + errors + "]}\n";
  return out;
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
