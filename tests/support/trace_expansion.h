// The frames a --trace file gives back: its folded lines written out again.
// It reads the file's text as talvor(1) describes it, apart from the code
// that writes it, so that the two can be held against each other.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "wire/frame.h"

namespace testsupport {

struct TracedFrame {
    bool in;  // came in; otherwise sent on
    wire::Frame frame;
    bool operator==(const TracedFrame&) const = default;
};
std::ostream& operator<<(std::ostream& stream, const TracedFrame& traced);

// Every frame the trace names, in the order they passed. A test failure for
// a line it cannot read, a repeat of lines that are not there, or a time that
// goes back.
std::vector<TracedFrame> expandTrace(const std::string& text);

}  // namespace testsupport
