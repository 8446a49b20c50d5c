// A build without vector kernels (other processors, or the browser build
// without SIMD128): fast::Supported() is false, and the fast entry points,
// which then never run, are the plain kernels.
#include "net/exponential.h"
#include "net/kernels.h"

bool fast::Supported() {
  return false;
}

void fast::PropagateHidden(NetState& net) {
  plain::PropagateHidden(net);
}
void fast::PropagateOutput(NetState& net) {
  plain::PropagateOutput(net);
}
void fast::PresentPattern(NetState& net, const PatternTable& table, int16_t p) {
  plain::PresentPattern(net, table, p);
}
void fast::LearnPattern(NetState& net) {
  plain::LearnPattern(net);
}
void fast::TrainPattern(NetState& net, const PatternTable& table, int16_t p) {
  plain::TrainPattern(net, table, p);
}
void fast::Exp4(const double in[4], double out[4]) {
  for (int n = 0; n < 4; ++n) out[n] = Exp(in[n]);
}
