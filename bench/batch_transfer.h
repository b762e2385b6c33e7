// Whole transfers as a batch run makes them, for the benchmarks that time
// them: the program in this process on the loop its options name, run pass
// by pass until the run is over.
#pragma once

#include <string>

#include "host/host_options.h"

namespace bench {

struct TimedTransfer {
    double seconds = -1;  // negative when the run did not complete it
    long bytes = 0;       // on the loop, header included
};

// The `timed`th transfer of the run (1 for the first), from its begin to
// its end.
TimedTransfer timeBatchTransfer(const host::HostOptions& options, int timed);

// A text file of `bytes` bytes in lines of varied length, written to `path`.
void writeTextFile(const std::string& path, int bytes);

}  // namespace bench
