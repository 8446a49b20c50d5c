#include "net/net_state.h"

NetConfig netConfig;
NetState netState;
PatternTable patterns;
int16_t currentPattern;
uint16_t protocolColumn;
