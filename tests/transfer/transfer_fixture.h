// A small world for transfer tests: a machine without a card for the keys and
// files, a fresh working directory, a console that records messages and
// answers prompts from a script, and a peer behind the chip's ports that
// plays the handheld's part of the queues. Every service poll reads R1, and
// each read lets the peer take what the send queue holds and give the
// receive queue what the handheld sends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <optional>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/console_driver.h"
#include "core/program_state.h"
#include "host/machine.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "platform/host.h"
#include "platform/ports.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/recording_console.h"
#include "tests/support/temp_directory.h"

namespace transfertest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

constexpr platform::PortAddress peerR0 = 0x1700;

class LoopPeer : public platform::PortSpace {
  public:
    // Bytes the handheld sends at once.
    void send(const Bytes& bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }
    // Bytes the handheld sends only once it has taken a carriage return
    // from the send queue: its answer to a typed command.
    void answerCommand(const Bytes& bytes) {
        send(bytes);
        waitingForCommand = true;
    }

    // The handheld stops reading after `count` more bytes and calls
    // `whenStopped` on every poll from then on.
    void stopTakingAfter(std::size_t count, std::function<void()> whenStopped) {
        takeLimit = taken.size() + count;
        stopped = std::move(whenStopped);
    }

    // Everything the PC has sent, including what the send queue still holds.
    Bytes sent() {
        exchange();
        return taken;
    }
    // What the handheld has sent that the receive queue has not taken yet.
    Bytes undelivered() const { return Bytes(incoming.begin(), incoming.end()); }

    std::uint8_t in(platform::PortAddress address) override {
        if (address == peerR0 + 1) {
            exchange();
        }
        return 0x00;  // no event, not ready for output
    }
    void out(platform::PortAddress, std::uint8_t) override {}
    std::uint8_t readMemory(std::uint32_t) override { return 0; }

  private:
    void exchange() {
        if (stopped && taken.size() >= takeLimit) {
            stopped();
            return;
        }
        std::uint8_t byte = 0;
        while (taken.size() < takeLimit && loop::sendQueue.get(byte)) {
            taken.push_back(byte);
            if (byte == '\r') {
                waitingForCommand = false;
            }
        }
        while (!waitingForCommand && !incoming.empty() && !loop::receiveQueue.isFull()) {
            loop::receiveQueue.put(incoming.front());
            incoming.pop_front();
        }
    }

    std::deque<std::uint8_t> incoming;
    Bytes taken;
    bool waitingForCommand = false;
    std::size_t takeLimit = SIZE_MAX;
    std::function<void()> stopped;
};

using Message = testsupport::RecordedMessage;

// Runs `operation`; the abort code it ended with, or 0 when it returned.
template <typename Operation>
int abortCodeOf(Operation operation) {
    try {
        operation();
    } catch (const core::Abort& abort) {
        return abort.code;
    }
    return 0;
}

class TransferTest : public testing::Test {
  protected:
    void SetUp() override {
        testsupport::RecordedMachine built = testsupport::attachCardlessMachine();
        host = std::move(built.host);
        attachment = std::move(built.attachment);
        restart();
    }

    // The program's state as at load, an empty keyboard and a fresh peer;
    // for a table of cases, each case starts with it.
    void restart() {
        closeOpenFile();
        program::loadProgramState();
        std::strcpy(core::identity.deviceId, "PC");
        host->keyboard().reset();
        loop::port.portMap = testsupport::cardPortMap(peerR0);
        peerAttachment.reset();
        peer = LoopPeer();
        peerAttachment.emplace(peer);
        testsupport::installRecordingConsole();
    }

    void TearDown() override { closeOpenFile(); }

    // What an abort's recovery would close.
    static void closeOpenFile() {
        if (core::state.openFile != platform::noFile) {
            platform::closeFile(core::state.openFile);
            core::state.openFile = platform::noFile;
        }
    }

    void pressKey() { host->keyboard().press(machine::HostKey{machine::HostKey::character, 'x'}); }

    static void writeFile(const std::string& name, const Bytes& bytes) {
        std::ofstream file(name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    static Bytes readFile(const std::string& name) {
        std::ifstream file(name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    static bool exists(const std::string& name) { return std::filesystem::exists(name); }

    static const std::vector<Message>& messages() { return testsupport::recordedMessages(); }

    // What the PC has not taken of the handheld's bytes: the rest of the
    // receive queue, then what the peer still holds.
    Bytes unread() {
        Bytes left;
        std::uint8_t byte = 0;
        while (loop::receiveQueue.get(byte)) {
            left.push_back(byte);
        }
        return left + peer.undelivered();
    }

    testsupport::TempDirectory directory;
    std::unique_ptr<host::Machine> host;
    std::unique_ptr<platform::HostAttachment> attachment;
    LoopPeer peer;
    std::optional<platform::PortAttachment> peerAttachment;
};

// A handheld file header with the given fields; the other bytes are zero.
inline Bytes fileHeader(const std::string& name, std::uint16_t type, std::uint16_t blocks,
                        std::uint16_t recordCount = 0, std::uint16_t recordLength = 0) {
    Bytes header(32, 0);
    for (std::size_t i = 0; i < 10; ++i) {
        header[i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
    }
    header[10] = static_cast<std::uint8_t>(type >> 8);
    header[11] = static_cast<std::uint8_t>(type);
    header[18] = static_cast<std::uint8_t>(blocks >> 8);
    header[19] = static_cast<std::uint8_t>(blocks);
    header[26] = 0x80;
    header[27] = 0x01;
    header[28] = static_cast<std::uint8_t>(recordCount);
    header[29] = static_cast<std::uint8_t>(recordCount >> 8);
    header[30] = static_cast<std::uint8_t>(recordLength);
    header[31] = static_cast<std::uint8_t>(recordLength >> 8);
    return header;
}

// One record of a TEXT body: big-endian length, the text, and the fill byte
// after odd text.
inline Bytes textRecord(const std::string& text, std::uint8_t fill = 0x0A) {
    Bytes record = {static_cast<std::uint8_t>(text.size() >> 8),
                    static_cast<std::uint8_t>(text.size())};
    record = record + bytesOf(text);
    if (text.size() % 2 == 1) {
        record.push_back(fill);
    }
    return record;
}

// `body` followed by fill up to `blocks` whole blocks.
inline Bytes inBlocks(Bytes body, std::size_t blocks, std::uint8_t fill = 0xEE) {
    body.resize(blocks * 256, fill);
    return body;
}

}  // namespace transfertest
