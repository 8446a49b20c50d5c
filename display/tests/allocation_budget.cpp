// The replaced global operator new and delete behind allocation_budget.h,
// in a file of their own so that no other code sees delete's free() inlined.
#include "display/tests/allocation_budget.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> budget{0};
std::atomic<size_t> requested{0};
}  // namespace

void* operator new(size_t size) {
  const size_t limit = budget.load();
  if (limit != 0 && requested.fetch_add(size) + size > limit) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace testing_display {

void SetAllocationBudget(size_t bytes) {
  requested = 0;
  budget = bytes;
}

size_t AllocatedUnderBudget() {
  return requested.load();
}

}  // namespace testing_display
