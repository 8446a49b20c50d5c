// Whether this x86 processor runs the AVX2 + FMA kernels (fast_kernels.cpp).
// Compiled without those instructions, since it runs before the answer is
// known.
#include "net/kernels.h"

bool fast::Supported() {
  __builtin_cpu_init();  // may run before the constructors that would do it
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
