#include "net/exponential.h"

#include "net/exp_kernel.h"
#include "net/fused.h"

namespace {

// The correctly rounded fused multiply-add of every machine.
struct Fused {
  double operator()(double a, double b, double c) const { return FusedMulAdd(a, b, c); }
};

}  // namespace

Working Exp(Working x) {
  return expkernel::Exp<expkernel::ScalarOps<Fused>>(x);
}
