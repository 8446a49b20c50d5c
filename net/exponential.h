// The exponential function of the network's sigmoid: accurate to double
// precision (below one unit in the last place), with the same bits on every
// machine, because it is built from correctly rounded additions,
// multiplications and fused multiply-adds only.
#pragma once

#include "net/net_state.h"

Working Exp(Working x);
