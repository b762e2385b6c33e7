#include <gtest/gtest.h>

#include <string>

#include "core/machine_profile.h"
#include "core/program_state.h"
#include "tests/support/case_names.h"

namespace {

// Builds a block from texts separated by '|' (the zero bytes), ended by an
// empty text.
std::string block(const std::string& texts) {
    std::string result = texts;
    for (char& c : result) {
        if (c == '|') {
            c = '\0';
        }
    }
    // The first zero ends the last text and the second is the empty text that ends the block.
    // Without the second, a search would run past the end of the variables.
    result.push_back('\0');
    result.push_back('\0');
    return result;
}

struct ComspecCase {
    const char* name;
    std::string environment;
    std::string path;
};

class FindComspec : public testing::TestWithParam<ComspecCase> {};

TEST_P(FindComspec, FillsThePath) {
    core::loadProgramState();
    const ComspecCase& c = GetParam();
    // Only a pointer is passed, without a length, so the closing empty text is what bounds the
    // search. The program state is loaded first, which keeps a path found by an earlier case out
    // of this one.
    core::findComspecIn(c.environment.c_str());
    EXPECT_EQ(core::identity.comspecPath, c.path);
}

const std::string longValue(100, 'x');
const std::string upperLongValue(71, 'X');

INSTANTIATE_TEST_SUITE_P(
    Environments, FindComspec,
    testing::Values(
        ComspecCase{"EmptyBlock", std::string(1, '\0'), "\\COMMAND.COM"},
        ComspecCase{"NoComspec", block("PATH=/bin|HOME=/root"), "\\COMMAND.COM"},
        ComspecCase{"UpperCased", block("PATH=/bin|COMSPEC=c:\\dos\\command.com"),
                    "C:\\DOS\\COMMAND.COM"},
        ComspecCase{"LowerCaseNameNotRecognised", block("comspec=/bin/sh"), "\\COMMAND.COM"},
        ComspecCase{"FirstPieceIsComspec", block("COMSPEC=/bin/sh|PATH=/bin"), "/BIN/SH"},
        ComspecCase{"EmptyValue", block("COMSPEC="), ""},
        ComspecCase{"OverlongValueCutTo71", block("COMSPEC=" + longValue), upperLongValue},
        // The rest of an over-long text is never taken for a variable.
        ComspecCase{"ValueCannotPoseAsVariable",
                    block("FOO=" + std::string(76, 'y') + "COMSPEC=/evil|PATH=/bin"),
                    "\\COMMAND.COM"},
        ComspecCase{"OverlongTextBeforeComspec", block("FOO=" + longValue + "|COMSPEC=/bin/dash"),
                    "/BIN/DASH"}),
    testsupport::ByName());

}  // namespace
