// The vector forms of the fused multiply-add emulations, two triples at a
// time, as the SIMD128 kernels use them. The build picks their source
// (CMakeLists.txt): vector_fma_simd128.cpp in the browser build with those
// kernels, vector_fma_scalar.cpp elsewhere, where the exact scalar fma stands
// in, so that the printouts of the two builds must agree. Lanes the double
// form leaves to the scalar path go there, as in the kernels.
#pragma once

namespace vectorfma {

void Fma(const float* a, const float* b, const float* c, float* out);
void Fma(const double* a, const double* b, const double* c, double* out);
// The shortcut forms of the kernels: the float fma from the sum rounded to
// double, with suspected midpoints done again exactly; the double fma
// without rounding to odd where its conditions hold (the fast range, c not
// zero, |a * b| <= |c| / 4; elsewhere the ordinary form), suspected lanes
// done again by the scalar emulation.
void FmaShortcut(const float* a, const float* b, const float* c, float* out);
void FmaShortcut(const double* a, const double* b, const double* c, double* out);

}  // namespace vectorfma
