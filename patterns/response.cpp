// The network's answer line: presents the shown pattern and writes one mark
// per output unit below the editor's drawing.
#include "console/console.h"
#include "net/network.h"
#include "patterns/patterns.h"

void ShowResponse(NetState& net, const PatternTable& table, const int16_t& current) {
  PresentPattern(net, table, current);
  WriteLineEnd();
  WriteText("Netz: ");
  // On means strictly above 0.5; NaN compares false and shows as off.
  for (int16_t k = 1; k <= netConfig.outputCount; ++k) {
    WriteChar(net.outputAct[k] > 0.5f ? uint8_t{254} : uint8_t{'_'});
  }
}
