// A test fixture: the program started on the simulated loop, in a directory
// of its own, with its console output recorded, the printer a file there and
// a command interpreter that cannot be started.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "console/keyboard.h"
#include "core/program_state.h"
#include "host/machine.h"
#include "loop/byte_queue.h"
#include "platform/host.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "tests/support/keys.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_frontend.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_directory.h"

namespace consoletest {

constexpr char missingInterpreter[] = "/nonexistent/NOSHELL.EXE";

class StartedProgram : public testing::Test {
  protected:
    void start(host::MachineKind kind) {
        host::HostOptions options;
        options.machine = kind;
        std::snprintf(options.printer, sizeof options.printer, "%s",
                      (directory.path / "printer.txt").c_str());
        testsupport::RecordedMachine built = testsupport::attachRecordedMachine(options);
        output = built.output;
        host = std::move(built.host);
        attachment = std::move(built.attachment);
        program::loadProgramState();
        const char* arguments[] = {"talvor"};
        program::startProgram(1, arguments);
        std::snprintf(core::identity.comspecPath, sizeof core::identity.comspecPath, "%s",
                      missingInterpreter);
        output->clear();
    }

    // Keys pressed on the host, each a character key.
    void type(const std::string& keys) { testsupport::typeKeys(host->keyboard(), keys); }

    static void handleTerminalBytes(const std::string& bytes) {
        for (char c : bytes) {
            console::handleTerminalKey(static_cast<std::uint8_t>(c));
        }
    }

    static std::string takeAll(loop::ByteQueue& queue) {
        std::string bytes;
        std::uint8_t byte = 0;
        while (queue.get(byte)) {
            bytes.push_back(static_cast<char>(byte));
        }
        return bytes;
    }

    static std::string takeSent() { return takeAll(loop::sendQueue); }

    static void fillSendQueue(std::uint8_t byte) {
        while (loop::sendQueue.put(byte)) {
        }
    }

    static void putAll(loop::ByteQueue& queue, const std::string& bytes) {
        for (char c : bytes) {
            ASSERT_TRUE(queue.put(static_cast<std::uint8_t>(c)));
        }
    }

    // A row of the active screen, trailing blanks dropped.
    std::string screenRow(int row) const { return testsupport::shownRow(*host, row); }

    // The console output and the text of the active screen.
    std::string shown() const {
        std::string text = output->text();
        for (int row = 0; row < machine::Screen::rows; ++row) {
            text += '\n';
            text += screenRow(row);
        }
        return text;
    }

    testsupport::TempDirectory directory;
    std::unique_ptr<host::Machine> host;
    std::unique_ptr<platform::HostAttachment> attachment;
    testsupport::RecordingFrontend* output = nullptr;
};

}  // namespace consoletest
