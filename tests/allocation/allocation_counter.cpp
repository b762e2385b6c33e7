// The replacements live in their own file so that the compiler never inlines
// them into a delete expression, where it would take the free() for a
// mismatch with the operator new it can see.
#include "tests/allocation/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting) {
        ++allocations;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace allocationtest {

void startCounting() {
    allocations = 0;
    counting = true;
}

long stopCounting() {
    counting = false;
    return allocations.load();
}

}  // namespace allocationtest
