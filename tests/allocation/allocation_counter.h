// Counts the program's allocations while asked to: the global operator new
// is replaced for the whole test program.
#pragma once

namespace allocationtest {

void startCounting();
// Stops counting and gives the number of allocations since startCounting.
long stopCounting();

}  // namespace allocationtest
