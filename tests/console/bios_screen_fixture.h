// A machine with the BIOS console installed and no card, for the tests of
// what the console does on the BIOS text screen.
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

namespace biosscreentest {

class BiosScreen : public testing::Test {
  protected:
    void SetUp() override {
        testsupport::RecordedMachine built = testsupport::attachCardlessMachine();
        output = built.output;
        host = std::move(built.host);
        attachment = std::move(built.attachment);
        program::loadProgramState();
        console::installBiosConsole();
    }

    machine::Screen& screen() { return host->screen(); }
    std::string row(int at) const { return testsupport::rowText(host->screen(), at); }

    void expectCursor(int atRow, int atColumn) {
        EXPECT_EQ(screen().cursorRow(), atRow);
        EXPECT_EQ(screen().cursorColumn(), atColumn);
    }
    void expectShape(int startLine, int endLine) {
        EXPECT_EQ(screen().cursorStartLine(), startLine);
        EXPECT_EQ(screen().cursorEndLine(), endLine);
    }

    void pressCharacter(char c) { host->keyboard().press(testsupport::characterKey(c)); }
    void pressCharacters(const std::string& text) { testsupport::typeKeys(host->keyboard(), text); }
    void pressKey(machine::HostKey::Kind kind) { host->keyboard().press({kind, 0}); }

    // Declared before the attachment and so destroyed after it: the attachment goes away while the
    // machine still exists.
    std::unique_ptr<host::Machine> host;

    std::unique_ptr<platform::HostAttachment> attachment;
    testsupport::RecordingFrontend* output = nullptr;
};

}  // namespace biosscreentest
