// The vector forms of the emulations on SIMD128 (the browser build with its
// SIMD128 kernels), as the kernels use them.
#include <wasm_simd128.h>

#include <cmath>

#include "net/fma_emulation.h"
#include "net/fma_simd128.h"
#include "net/tests/wasm/vector_fma.h"

namespace vectorfma {

// Widening float to double is exact, so both lanes work on the very values passed in.
void Fma(const float* a, const float* b, const float* c, float* out) {
  const fmasimd::Constants k = fmasimd::LoadConstants();
  const fmasimd::V r = fmasimd::FmaFloat(wasm_f64x2_make(a[0], a[1]), wasm_f64x2_make(b[0], b[1]),
                                         wasm_f64x2_make(c[0], c[1]), k);
  // This narrowing rounds to float, so the lane must hold a double that still narrows to the
  // correctly rounded sum.
  out[0] = static_cast<float>(wasm_f64x2_extract_lane(r, 0));
  out[1] = static_cast<float>(wasm_f64x2_extract_lane(r, 1));
}

void Fma(const double* a, const double* b, const double* c, double* out) {
  const fmasimd::Constants k = fmasimd::LoadConstants();
  // Starts with all bits set: a lane that is still nonzero after the call keeps its vector result,
  // a zero lane is computed again by fmaemu::Fma.
  fmasimd::V ok = wasm_i64x2_splat(-1);
  const fmasimd::V r =
      fmasimd::FmaChecked(wasm_v128_load(a), wasm_v128_load(b), wasm_v128_load(c), ok, k);
  out[0] = wasm_i64x2_extract_lane(ok, 0) != 0 ? wasm_f64x2_extract_lane(r, 0)
                                               : fmaemu::Fma(a[0], b[0], c[0]);
  out[1] = wasm_i64x2_extract_lane(ok, 1) != 0 ? wasm_f64x2_extract_lane(r, 1)
                                               : fmaemu::Fma(a[1], b[1], c[1]);
}

void FmaShortcut(const float* a, const float* b, const float* c, float* out) {
  const fmasimd::Constants k = fmasimd::LoadConstants();
  const fmasimd::V x = wasm_f64x2_make(a[0], a[1]), y = wasm_f64x2_make(b[0], b[1]),
                   z = wasm_f64x2_make(c[0], c[1]);
  // Here the mask starts clear and a set lane means doubt, the reverse of ok above.
  fmasimd::V suspect = wasm_i64x2_splat(0);
  const fmasimd::V quick = fmasimd::FmaFloatSuspect(x, y, z, suspect, k);
  // Bitselect takes the first operand where mask bits are set, so suspected lanes get the FmaFloat
  // result and the others keep quick.
  const fmasimd::V r = wasm_v128_bitselect(fmasimd::FmaFloat(x, y, z, k), quick, suspect);
  out[0] = static_cast<float>(wasm_f64x2_extract_lane(r, 0));
  out[1] = static_cast<float>(wasm_f64x2_extract_lane(r, 1));
}

void FmaShortcut(const double* a, const double* b, const double* c, double* out) {
  // With z = 4 a product of 1 passes, as 1 <= 1; with z = 3 it fails, as 1 > 0.75. Zero z needs
  // its own test, since a zero product would pass 0 <= 0.
  const auto small = [](double x, double y, double z) {
    return fmaemu::InFastRange(x, y, z, x * y) && z != 0 && std::fabs(x * y) <= std::fabs(z) / 4;
  };
  // The vector call takes both lanes together, so one unfit triple sends the pair through the
  // ordinary form.
  if (!small(a[0], b[0], c[0]) || !small(a[1], b[1], c[1])) return Fma(a, b, c, out);
  const fmasimd::Constants k = fmasimd::LoadConstants();
  fmasimd::V suspect = wasm_i64x2_splat(0);
  const fmasimd::V r =
      fmasimd::FmaSmallSuspect(wasm_v128_load(a), wasm_v128_load(b), wasm_v128_load(c), suspect, k);
  // Each lane is decided alone: a suspected one is recomputed by the scalar emulation while its
  // neighbour keeps the vector result.
  out[0] = wasm_i64x2_extract_lane(suspect, 0) == 0 ? wasm_f64x2_extract_lane(r, 0)
                                                    : fmaemu::Fma(a[0], b[0], c[0]);
  out[1] = wasm_i64x2_extract_lane(suspect, 1) == 0 ? wasm_f64x2_extract_lane(r, 1)
                                                    : fmaemu::Fma(a[1], b[1], c[1]);
}

}  // namespace vectorfma
