// For tests: a budget on operator new, for the whole test program. While a
// budget is set, the bytes requested are added up, and a request beyond the
// budget throws std::bad_alloc instead of taking the machine's memory.
#pragma once

#include <cstddef>

namespace testing_display {

// Starts counting from zero; 0 removes the budget.
void SetAllocationBudget(size_t bytes);
// Bytes requested since the budget was set.
size_t AllocatedUnderBudget();

}  // namespace testing_display
