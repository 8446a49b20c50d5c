// The training run and the protocol plot.
#pragma once

#include <cstdint>

#include "net/net_state.h"

void TrainNetwork();
void ProtocolEpoch(NetState& net, uint16_t& column);
int16_t PlotRow(int16_t p, float v);
