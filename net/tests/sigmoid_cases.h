// Float sums whose quick sigmoid (net/sigmoid_kernel.h) is flagged although
// they lie in its range: Sigmoid's double falls next to a midpoint between
// floats. Found by the check over every float (make sigmoid-check, which
// counts 835 of them, most below 1e-5 in size); a choice of them.
#pragma once

#include <cstdint>

namespace sigmoidcases {

inline constexpr uint32_t FlaggedInRange[] = {
    0x3fd8ed9eu,  // 1.6947515
    0x402b483au,  // 2.67628336
    0x4040deddu,  // 3.0136025
    0x407360f3u,  // 3.80279231
    0x407b9c29u,  // 3.93140626
    0x40d22551u,  // 6.56705523
    0x40e0346bu,  // 7.00639868
    0x41339e23u,  // 11.2261076
    0x414ef299u,  // 12.9342279
    0xbfb6bd4du,  // -1.427652
    0xc00cc4dbu,  // -2.1995151
    0xc01b967du,  // -2.43106008
    0xc05df8c0u,  // -3.4683075
    0xc07d3454u,  // -3.95631886
    0xc08c6e34u,  // -4.38845253
    0xc124339au,  // -10.262598
    0xc164ddcbu,  // -14.3041487
    0xc236e4b4u,  // -45.7233429
    0xc2abb454u,  // -85.8522034
    0x33fffffcu,  // 1.19209261e-07
    0x33fffffdu,  // 1.19209268e-07
    0x33fffffeu,  // 1.19209275e-07
    0x33ffffffu,  // 1.19209282e-07
    0x34000000u,  // 1.1920929e-07
    0x34000001u,  // 1.19209304e-07
    0x34000002u,  // 1.19209318e-07
    0x34bfffffu,  // 3.5762784e-07
    0x34c00000u,  // 3.57627869e-07
    0x34c00001u,  // 3.57627897e-07
    0x35200000u,  // 5.96046448e-07
    0x35600000u,  // 8.34465027e-07
    0xb37ffffcu,  // -5.96046306e-08
    0xb37ffffdu,  // -5.96046341e-08
    0x35900000u,  // 1.07288361e-06
    0x37a90000u,  // 2.01463699e-05
    0x38248000u,  // 3.92198563e-05
    0x38748000u,  // 5.82933426e-05
    0xb5c80000u,  // -1.49011612e-06
    0xb7390000u,  // -1.10268593e-05
    0xb7ac8000u,  // -2.05636024e-05
    0xb7fc8000u,  // -3.01003456e-05
    0xb8264000u,  // -3.96370888e-05
    0xb84e4000u,  // -4.91738319e-05
};

}  // namespace sigmoidcases
