// The user's input ends for good (a pipe of keys runs dry) while a prompt
// waits for its answer: the program ends as the exit key ends it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/program_state.h"
#include "frontend/headless_frontend.h"
#include "host/machine.h"
#include "platform/host.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "tests/support/case_names.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_directory.h"

namespace {

using host::MachineKind;
using machine::HostKey;

struct EndCase {
    const char* name;
    MachineKind machine;
    HostKey::Kind key;
    const char* question;  // what the key asks
};

class EndOfInput : public testing::TestWithParam<EndCase> {
  protected:
    static constexpr int typedAhead = 100;

    EndOfInput() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        close(ends[1]);
        keys = ends[0];
    }
    ~EndOfInput() override { close(keys); }

    std::string screenText() const {
        std::string text;
        for (int row = 0; row < machine::Screen::rows; ++row) {
            text += testsupport::shownRow(*host, row) + "\n";
        }
        return text;
    }

    testsupport::TempDirectory directory;
    int keys = -1;
    std::unique_ptr<host::Machine> host;
    std::unique_ptr<platform::HostAttachment> attachment;
};

TEST_P(EndOfInput, DuringAQuestionShutsDownAsTheExitKeyDoes) {
    host::HostOptions options;
    options.machine = GetParam().machine;
    host = std::make_unique<host::Machine>(
        options, std::make_unique<frontend::HeadlessFrontend>(false, keys));
    attachment = std::make_unique<platform::HostAttachment>(*host);
    program::loadProgramState();
    // Characters first, so that the loop has been up for a while when the key
    // is read and the exit key asks before it ends the program.
    for (int i = 0; i < typedAhead; ++i) {
        host->keyboard().press(HostKey{HostKey::character, 'x'});
    }
    host->keyboard().press(HostKey{GetParam().key, 0});
    const char* arguments[] = {"talvor"};
    EXPECT_EQ(program::talvorMain(1, arguments), 0);
    const std::string shown = screenText();
    EXPECT_NE(shown.find(GetParam().question), std::string::npos) << shown;
    EXPECT_NE(shown.find("Bye"), std::string::npos) << "the farewell is shown:\n" << shown;
    ASSERT_NE(host->chip(), nullptr);
    EXPECT_TRUE(host->chip()->inReset()) << "the chip is put back into reset";
}

INSTANTIATE_TEST_SUITE_P(Prompts, EndOfInput,
                         testing::Values(EndCase{.name = "BiosUpload",
                                                 .machine = MachineKind::pcIbm,
                                                 .key = HostKey::f1,
                                                 .question = "Upload which file"},
                                         EndCase{.name = "TerminalUpload",
                                                 .machine = MachineKind::pcTerm,
                                                 .key = HostKey::f1,
                                                 .question = "Upload which file"},
                                         EndCase{.name = "BiosDirectory",
                                                 .machine = MachineKind::pcIbm,
                                                 .key = HostKey::f6,
                                                 .question = "Which directory?"},
                                         EndCase{.name = "BiosExitQuestion",
                                                 .machine = MachineKind::pcIbm,
                                                 .key = HostKey::f8,
                                                 .question = "Do you really want to exit?"},
                                         EndCase{.name = "TerminalExitQuestion",
                                                 .machine = MachineKind::pcMini,
                                                 .key = HostKey::f8,
                                                 .question = "Do you really want to exit?"}),
                         testsupport::ByName());

}  // namespace
