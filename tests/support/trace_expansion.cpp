/*
 * Reads a trace line by line and rebuilds the frames it stands for. Lines that name a frame are
 * kept in `written` as well as expanded, so that a later repeat line can replay them. A line that
 * can't be read records a test failure and ends the reading with the frames found so far; a time
 * that goes back is reported, but reading goes on.
 */
#include "tests/support/trace_expansion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace testsupport {

// Lets a failed comparison print frames readably: an incoming 0x90 shows as "in 090".
std::ostream& operator<<(std::ostream& stream, const TracedFrame& traced) {
    char text[16];
    std::snprintf(text, sizeof text, "%s %03X", traced.in ? "in" : "out",
                  static_cast<unsigned>(traced.frame));
    return stream << text;
}

namespace {

// A line written in full: a frame in or out, or a run of polls in and out.
struct FullLine {
    std::string kind;
    wire::Frame frame;
    long polls;
};

// A run of polls gives each frame twice, in and then out, so 3 polls make 6 frames.
void append(const FullLine& line, std::vector<TracedFrame>& frames) {
    if (line.kind != "i+o") {
        frames.push_back({.in = line.kind == "in", .frame = line.frame});
        return;
    }
    for (long poll = 0; poll < line.polls; ++poll) {
        frames.push_back({.in = true, .frame = line.frame});
        frames.push_back({.in = false, .frame = line.frame});
    }
}

// The time after " to " in a folded line.
bool lastTime(const std::string& line, double& last) {
    const std::size_t to = line.rfind(" to ");
    return to != std::string::npos && std::sscanf(line.c_str() + to, " to %lf", &last) == 1;
}

}  // namespace

std::vector<TracedFrame> expandTrace(const std::string& text) {
    std::vector<TracedFrame> frames;
    std::vector<FullLine> written;
    double latest = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        double first = 0;
        char kindText[4] = "";
        int used = 0;
        // %n stores where the rest of the line starts and isn't counted in the result, hence 2.
        // The width in %3s leaves room for the terminating zero in `kindText`.
        if (std::sscanf(line.c_str(), "%lf %3s %n", &first, kindText, &used) != 2) {
            ADD_FAILURE() << "not a trace line: " << line;
            return frames;
        }
        const std::string kind = kindText;
        const char* rest = line.c_str() + used;
        double last = first;
        if (kind == "rep") {
            int repeated = 0;
            long count = 0;
            if (std::sscanf(rest, "%d lines above, %ld time", &repeated, &count) != 2 ||
                !lastTime(line, last) || repeated <= 0 ||
                static_cast<std::size_t>(repeated) > written.size()) {
                ADD_FAILURE() << "not a repeat of lines above: " << line;
                return frames;
            }
            for (long again = 0; again < count; ++again) {
                for (std::size_t index = written.size() - static_cast<std::size_t>(repeated);
                     index < written.size(); ++index) {
                    append(written[index], frames);
                }
            }
        } else {
            FullLine full{.kind = kind, .frame = 0, .polls = 0};
            unsigned frame = 0;
            const bool known = kind == "in" || kind == "out" || kind == "i+o";
            if (!known || std::sscanf(rest, "%x", &frame) != 1) {
                ADD_FAILURE() << "not a frame line: " << line;
                return frames;
            }
            full.frame = static_cast<wire::Frame>(frame);
            const std::size_t folded = line.find(", idle poll ");
            if (kind == "i+o" &&
                (folded == std::string::npos ||
                 std::sscanf(line.c_str() + folded, ", idle poll %ld times", &full.polls) != 1 ||
                 !lastTime(line, last))) {
                ADD_FAILURE() << "not a run of idle polls: " << line;
                return frames;
            }
            written.push_back(full);
            append(full, frames);
        }
        // A folded line covers a span, so the next line must not start before that span's end. For
        // a single frame, both times are the same.
        if (first < latest || last < first) {
            ADD_FAILURE() << "a time goes back: " << line;
        }
        latest = last;
    }
    return frames;
}

}  // namespace testsupport
