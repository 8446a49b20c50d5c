// What the inside view and its table read: during a training run, each
// protocol epoch's answers pattern by pattern (as the plot shows them) and
// their summed error; at any time, a snapshot of the network as it is, for
// the view beside the picture. Nothing here changes the network: the
// snapshot's answers are worked out on a copy.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "display/insight.h"
#include "net/net_state.h"

// The inside view beside the picture (and the protocol record it reads), on
// or off; off at program start.
void UseInsight(bool on);

// Whether the protocol epochs are recorded (the page always, the terminal
// with --einblick); off at program start. Nothing costs anything while off.
void KeepProtocolRecord(bool on);
bool KeepingProtocolRecord();

// The training run's hooks, from the start of the run: forget the last run
// (and take the targets); the answers of each pattern in turn right after
// its step in a protocol epoch (the values the plot shows); the end of
// protocol epoch `epoch`.
void BeginProtocolRecord();
void RecordProtocolPattern(const NetState& net);
void EndProtocolEpoch(int16_t epoch);

// The protocol epochs recorded since the run began.
int RecordedProtocolEpochs();
// One row per protocol epoch and pattern: "Epoche;Muster;Ausgabe 1;…;Ziel 1;
// …;Fehler", values with a decimal comma and as many digits as tell the
// single-precision value exactly, for a spreadsheet set to German.
std::string ProtocolCsv();
// The same in parts: the lines from line `line` on (0: the header) until the
// part holds at least `bytes` or the table ends; `line` then names the next
// one. An empty part: the table is done.
std::string ProtocolCsvPart(size_t& line, size_t bytes);

// The network as it is now: its weights, what it answers each pattern (on a
// copy of it), each pattern's error, and the curve recorded so far; how far
// training is. Valid until the next call or the next protocol epoch.
const display::Insight& InsightNow(int epoch, int lastEpoch);

// The snapshot as one JSON object (for the page and its tests): its counts
// (epoch, lastEpoch, gridWidth, gridHeight, hidden, outputs, patterns,
// protocolEpochs: the curve's points), its arrays and total under their
// names in display::Insight, with floats in the 9 digits and doubles in the
// 17 that give them back, and `curve` (the snapshot's, or fewer of its
// points) as curveEpochs and curveErrors.
std::string InsightJson(const display::Insight& insight,
                        std::span<const display::ErrorPoint> curve);

// For tests: the same from a given network and pattern table.
void FillInsight(display::Insight& insight, const NetState& net, const PatternTable& table);
