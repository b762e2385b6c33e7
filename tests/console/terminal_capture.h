// A machine whose console output is kept, for the tests of what the terminal
// console writes: the terminal console installed, by default no card.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console_driver.h"
#include "core/program_state.h"
#include "host/machine.h"
#include "platform/host.h"
#include "program/program_load.h"
#include "tests/support/keys.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_frontend.h"
#include "tests/support/screen_text.h"

namespace testsupport {

class TerminalCapture : public testing::Test {
  protected:
    // A fresh machine and program state with the terminal flag as given.
    void build(host::MachineKind kind, int terminalFlag,
               host::LoopKind loop = host::LoopKind::none) {
        host::HostOptions options;
        options.loop = loop;
        options.machine = kind;
        RecordedMachine built = attachRecordedMachine(options);
        recorded = built.output;
        host = std::move(built.host);
        attachment = std::move(built.attachment);
        program::loadProgramState();
        console::installTerminalConsole();
        core::settings.terminalFlag = terminalFlag;
    }

    void SetUp() override { build(host::MachineKind::pcMini, 0); }

    const std::string& output() const { return recorded->text(); }
    void clearOutput() { recorded->clear(); }

    // Character keys on the terminal keyboard.
    void type(const std::string& keys) { typeKeys(host->keyboard(), keys); }

    std::string terminalRow(int row) const { return trimmedRow(host->terminal(), row); }

    std::unique_ptr<host::Machine> host;

    std::unique_ptr<platform::HostAttachment> attachment;
    RecordingFrontend* recorded = nullptr;
};

}  // namespace testsupport
