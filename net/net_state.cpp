/*
 * Defines the storage for the program's shared state and clears it in one call.
 */
#include "net/net_state.h"

#include "net/network.h"

NetConfig netConfig;
NetState netState;
PatternTable patterns;
int16_t currentPattern;
uint16_t protocolColumn;

void ResetDataModel() {
  netConfig = NetConfig{};
  netState = NetState{};
  // A raw array cannot be assigned whole like the structs above.
  for (PatternRow& row : patterns) {
    for (float& cell : row) cell = 0.0f;
  }
  currentPattern = 0;
  protocolColumn = 0;
  ResetRandom();
}
