#include <gtest/gtest.h>

#include <string>

#include "core/program_state.h"
#include "program/machine_profile.h"
#include "program/program_load.h"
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
    program::loadProgramState();
    const ComspecCase& c = GetParam();
    program::findComspecIn(c.environment.c_str());
    EXPECT_EQ(core::identity.comspecPath, c.path);
}

const std::string longValue(100, 'x');
const std::string upperLongValue(71, 'X');

INSTANTIATE_TEST_SUITE_P(
    Environments, FindComspec,
    testing::Values(
        ComspecCase{
            .name = "EmptyBlock", .environment = std::string(1, '\0'), .path = "\\COMMAND.COM"},
        ComspecCase{.name = "NoComspec",
                    .environment = block("PATH=/bin|HOME=/root"),
                    .path = "\\COMMAND.COM"},
        ComspecCase{.name = "UpperCased",
                    .environment = block("PATH=/bin|COMSPEC=c:\\dos\\command.com"),
                    .path = "C:\\DOS\\COMMAND.COM"},
        ComspecCase{.name = "LowerCaseNameNotRecognised",
                    .environment = block("comspec=/bin/sh"),
                    .path = "\\COMMAND.COM"},
        ComspecCase{.name = "FirstPieceIsComspec",
                    .environment = block("COMSPEC=/bin/sh|PATH=/bin"),
                    .path = "/BIN/SH"},
        ComspecCase{.name = "EmptyValue", .environment = block("COMSPEC="), .path = ""},
        ComspecCase{.name = "OverlongValueCutTo71",
                    .environment = block("COMSPEC=" + longValue),
                    .path = upperLongValue},
        // The rest of an over-long text is never taken for a variable.
        ComspecCase{.name = "ValueCannotPoseAsVariable",
                    .environment = block("FOO=" + std::string(76, 'y') + "COMSPEC=/evil|PATH=/bin"),
                    .path = "\\COMMAND.COM"},
        ComspecCase{.name = "OverlongTextBeforeComspec",
                    .environment = block("FOO=" + longValue + "|COMSPEC=/bin/dash"),
                    .path = "/BIN/DASH"}),
    testsupport::ByName());

}  // namespace
