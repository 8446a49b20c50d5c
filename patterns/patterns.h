// Start values of the pattern table, the pattern editor and the answer line.
#pragma once

#include <cstdint>

#include "net/net_state.h"

void InitPatternTable();
void EditPatterns(PatternTable& table, int16_t& current);
void ShowResponse(NetState& net, const PatternTable& table, const int16_t& current);
