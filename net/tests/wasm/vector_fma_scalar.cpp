// Where there are no SIMD128 kernels: the exact fused multiply-add (the
// processor's, or in the browser build the exact emulation) stands in for
// the vector forms.
#include "net/fused.h"
#include "net/tests/wasm/vector_fma.h"

namespace vectorfma {

namespace {

template <class T>
void Scalar(const T* a, const T* b, const T* c, T* out) {
  for (int n = 0; n < 2; ++n) out[n] = FusedMulAdd(a[n], b[n], c[n]);
}

}  // namespace

void Fma(const float* a, const float* b, const float* c, float* out) {
  Scalar(a, b, c, out);
}
void Fma(const double* a, const double* b, const double* c, double* out) {
  Scalar(a, b, c, out);
}
void FmaShortcut(const float* a, const float* b, const float* c, float* out) {
  Scalar(a, b, c, out);
}
void FmaShortcut(const double* a, const double* b, const double* c, double* out) {
  Scalar(a, b, c, out);
}

}  // namespace vectorfma
