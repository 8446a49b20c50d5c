// The protocol record and the inside view's snapshot.
#include "training/insight.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "net/network.h"

namespace {

struct Record {
  bool keeping = false;
  // The shape the run was recorded with.
  int patterns = 0, outputs = 0;
  // Each protocol epoch's number, and the answers of every pattern, epoch
  // after epoch, pattern after pattern, unit after unit: all the training
  // run writes, so that recording costs it little. The targets stay what
  // they were when the run began (pattern after pattern); the summed errors
  // are worked out from the answers when asked for.
  std::vector<int16_t> epochs;
  std::vector<float> answers, targets;
  std::vector<display::ErrorPoint> curve;  // the epochs worked out so far
};

Record& TheRecord() {
  static Record record;
  return record;
}

// ½ Σ (target − answer)² over the output units, in working precision.
double PatternError(const float* answers, const float* targets, int outputs) {
  double sum = 0;
  for (int k = 0; k < outputs; ++k) {
    const double d = double(targets[k]) - double(answers[k]);
    sum += d * d;
  }
  return 0.5 * sum;
}

// A value for a spreadsheet set to German: the shortest decimal that reads
// back as the same float, with a decimal comma.
void AppendValue(std::string& out, double value, bool single) {
  char text[40];
  if (single) {
    const float f = float(value);
    for (int digits = 1; digits <= 9; ++digits) {
      std::snprintf(text, sizeof text, "%.*g", digits, double(f));
      if (std::strtof(text, nullptr) == f || std::isnan(f)) break;
    }
  } else {
    for (int digits = 1; digits <= 17; ++digits) {
      std::snprintf(text, sizeof text, "%.*g", digits, value);
      if (std::strtod(text, nullptr) == value || std::isnan(value)) break;
    }
  }
  for (char* c = text; *c != '\0'; ++c) {
    if (*c == '.') *c = ',';
  }
  out += text;
}

}  // namespace

void UseInsight(bool on) {
  KeepProtocolRecord(on);
  display::ShowInsight(on);
}

void KeepProtocolRecord(bool on) {
  TheRecord().keeping = on;
}

bool KeepingProtocolRecord() {
  return TheRecord().keeping;
}

void BeginProtocolRecord() {
  Record& r = TheRecord();
  r.patterns = netConfig.patternCount;
  r.outputs = netConfig.outputCount;
  r.epochs.clear();
  r.curve.clear();
  r.answers.clear();
  r.targets.clear();
  for (int p = 1; p <= r.patterns; ++p) {
    const float* targets = &patterns[p][netConfig.inputCount + 1];
    r.targets.insert(r.targets.end(), targets, targets + r.outputs);
  }
  if (!r.keeping || netConfig.epochCount < 0 || netConfig.protocolInterval == 0) return;
  // Room for every protocol epoch of the run at once: no growing on the way.
  const size_t epochs =
      size_t(netConfig.epochCount / std::abs(int(netConfig.protocolInterval)) + 1);
  r.epochs.reserve(epochs);
  r.answers.reserve(epochs * size_t(r.patterns * r.outputs));
}

void RecordProtocolPattern(const NetState& net) {
  Record& r = TheRecord();
  if (!r.keeping) return;
  r.answers.insert(r.answers.end(), &net.outputAct[1], &net.outputAct[1] + r.outputs);
}

void EndProtocolEpoch(int16_t epoch) {
  Record& r = TheRecord();
  if (r.keeping) r.epochs.push_back(epoch);
}

int RecordedProtocolEpochs() {
  return int(TheRecord().epochs.size());
}

namespace {

// Pattern p's (1..) error in the record's row `row` (protocol epoch and
// pattern).
double RecordedError(const Record& r, size_t row, int p) {
  return PatternError(&r.answers[row * size_t(r.outputs)], &r.targets[size_t((p - 1) * r.outputs)],
                      r.outputs);
}

// The curve brought up to the epochs recorded.
const std::vector<display::ErrorPoint>& Curve() {
  Record& r = TheRecord();
  for (size_t e = r.curve.size(); e < r.epochs.size(); ++e) {
    double sum = 0;
    for (int p = 1; p <= r.patterns; ++p)
      sum += RecordedError(r, e * size_t(r.patterns) + size_t(p - 1), p);
    r.curve.push_back({r.epochs[e], sum});
  }
  return r.curve;
}

}  // namespace

std::string ProtocolCsvPart(size_t& line, size_t bytes) {
  const Record& r = TheRecord();
  std::string out;
  if (line == 0) {
    out = "Epoche;Muster";
    for (int k = 1; k <= r.outputs; ++k) out += ";Ausgabe " + std::to_string(k);
    for (int k = 1; k <= r.outputs; ++k) out += ";Ziel " + std::to_string(k);
    out += ";Fehler\r\n";
    ++line;
  }
  const size_t rows = r.epochs.size() * size_t(r.patterns);
  for (; line <= rows && out.size() < bytes; ++line) {
    const size_t at = line - 1;  // the protocol epoch and pattern it tells
    const int p = int(at % size_t(r.patterns)) + 1;
    out += std::to_string(r.epochs[at / size_t(r.patterns)]) + ';' + std::to_string(p);
    for (int k = 0; k < r.outputs; ++k) {
      out += ';';
      AppendValue(out, r.answers[at * size_t(r.outputs) + size_t(k)], true);
    }
    for (int k = 0; k < r.outputs; ++k) {
      out += ';';
      AppendValue(out, r.targets[size_t((p - 1) * r.outputs + k)], true);
    }
    out += ';';
    AppendValue(out, RecordedError(r, at, p), false);
    out += "\r\n";
  }
  return out;
}

std::string ProtocolCsv() {
  std::string all;
  size_t line = 0;
  for (std::string part; !(part = ProtocolCsvPart(line, size_t(1) << 20)).empty();) all += part;
  return all;
}

void FillInsight(display::Insight& insight, const NetState& net, const PatternTable& table) {
  const int cells = netConfig.inputCount, hidden = netConfig.hiddenCount;
  const int outputs = netConfig.outputCount, count = netConfig.patternCount;
  insight.gridWidth = netConfig.gridWidth;
  insight.gridHeight = netConfig.gridHeight;
  insight.hidden = hidden;
  insight.outputs = outputs;
  insight.patterns = count;
  insight.hiddenWeights.resize(size_t(hidden * (cells + 1)));
  for (int j = 1; j <= hidden; ++j) {
    for (int c = 0; c <= cells; ++c)
      insight.hiddenWeights[size_t((j - 1) * (cells + 1) + c)] = net.weightInHid[c][j];
  }
  insight.outputWeights.resize(size_t(outputs * (hidden + 1)));
  for (int k = 1; k <= outputs; ++k) {
    for (int j = 0; j <= hidden; ++j)
      insight.outputWeights[size_t((k - 1) * (hidden + 1) + j)] = net.weightHidOut[j][k];
  }
  // The answers from a copy: the run goes on from the network's own state.
  static NetState copy;
  copy = net;
  insight.answers.resize(size_t(count * outputs));
  insight.targets.resize(size_t(count * outputs));
  insight.errors.resize(size_t(count));
  insight.totalError = 0;
  for (int p = 1; p <= count; ++p) {
    PresentPattern(copy, table, int16_t(p));
    float* answers = &insight.answers[size_t((p - 1) * outputs)];
    float* targets = &insight.targets[size_t((p - 1) * outputs)];
    for (int k = 1; k <= outputs; ++k) {
      answers[k - 1] = copy.outputAct[k];
      targets[k - 1] = table[p][cells + k];
    }
    insight.errors[size_t(p - 1)] = PatternError(answers, targets, outputs);
    insight.totalError += insight.errors[size_t(p - 1)];
  }
  insight.curve = Curve();
}

namespace {

// JSON numbers: a float with the 9 digits that give it back, a double with
// 17; null for what is no number.
void AppendNumber(std::string& out, double value, int digits) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  out += text;
}

void AppendName(std::string& out, const char* name) {
  out += out.size() > 1 ? ",\"" : "\"";
  out += name;
  out += "\":";
}

template <typename T>
void AppendArray(std::string& out, const char* name, std::span<const T> values, int digits) {
  AppendName(out, name);
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    AppendNumber(out, double(values[i]), digits);
  }
  out += ']';
}

void AppendInt(std::string& out, const char* name, int value) {
  AppendName(out, name);
  out += std::to_string(value);
}

}  // namespace

std::string InsightJson(const display::Insight& insight,
                        std::span<const display::ErrorPoint> curve) {
  std::string json = "{";
  AppendInt(json, "epoch", insight.epoch);
  AppendInt(json, "lastEpoch", insight.lastEpoch);
  AppendInt(json, "gridWidth", insight.gridWidth);
  AppendInt(json, "gridHeight", insight.gridHeight);
  AppendInt(json, "hidden", insight.hidden);
  AppendInt(json, "outputs", insight.outputs);
  AppendInt(json, "patterns", insight.patterns);
  AppendInt(json, "protocolEpochs", int(insight.curve.size()));
  AppendArray(json, "hiddenWeights", std::span<const float>(insight.hiddenWeights), 9);
  AppendArray(json, "outputWeights", std::span<const float>(insight.outputWeights), 9);
  AppendArray(json, "answers", std::span<const float>(insight.answers), 9);
  AppendArray(json, "targets", std::span<const float>(insight.targets), 9);
  AppendArray(json, "errors", std::span<const double>(insight.errors), 17);
  AppendName(json, "totalError");
  AppendNumber(json, insight.totalError, 17);
  std::vector<int> epochs(curve.size());
  std::vector<double> errors(curve.size());
  for (size_t i = 0; i < curve.size(); ++i) {
    epochs[i] = curve[i].epoch;
    errors[i] = curve[i].error;
  }
  AppendArray(json, "curveEpochs", std::span<const int>(epochs), 9);
  AppendArray(json, "curveErrors", std::span<const double>(errors), 17);
  json += '}';
  return json;
}

const display::Insight& InsightNow(int epoch, int lastEpoch) {
  static display::Insight insight;
  FillInsight(insight, netState, patterns);
  insight.epoch = epoch;
  insight.lastEpoch = lastEpoch;
  return insight;
}
