#include "transfer/command_typing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "platform/dos_console.h"
#include "tests/transfer/transfer_fixture.h"

namespace {

using transfertest::abortCodeOf;
using transfertest::Bytes;
using transfertest::bytesOf;

class TypeCommand : public transfertest::TransferTest {};

struct CommandCase {
    const char* format;
    std::string argument;
    int address;
    const char* suffix;
    std::string typed;  // what the handheld takes, leading space included
};

TEST_F(TypeCommand, TypesTheFormattedTextWithASpaceBeforeMultiplesOfFifteen) {
    // "copy" + argument + " to:3" + CR is ten characters plus the argument.
    const CommandCase cases[] = {
        {"copy%s to:%d%s\r", "ABC", 3, "", "copyABC to:3\r"},
        {"copy%s to:%d%s\r", "ABCD", 3, "", "copyABCD to:3\r"},
        {"copy%s to:%d%s\r", "ABCDE", 3, "", " copyABCDE to:3\r"},
        {"copy%s to:%d%s\r", "ABCDEF", 3, "", "copyABCDEF to:3\r"},
        {"copy%s to:%d%s\r", std::string(20, 'N'), 3, "",
         " copy" + std::string(20, 'N') + " to:3\r"},
        {"copy%s to:%d%s\r", std::string(35, 'N'), 3, "",
         " copy" + std::string(35, 'N') + " to:3\r"},
        {"copy%s to:%d%s\r", std::string(50, 'N'), 3, "",
         " copy" + std::string(50, 'N') + " to:3\r"},
        {"copy%s to:%d%s\r", "ABC", -1, "", "copyABC to:-1\r"},
        {"copy%s to:%d%s\r", "AB", 12, ":3", " copyAB to:12:3\r"},
        {"%scopy:%d%s\r", "", 3, ":2", "copy:3:2\r"},
        {"%scopy:%d%s\r", "", -1, "", "copy:-1\r"},
        // Too long for the 60 characters: cut, and still ended by CR.
        {"copy%s to:%d%s\r", std::string(60, 'N'), 3, "", " copy" + std::string(55, 'N') + "\r"},
    };
    for (const CommandCase& c : cases) {
        restart();
        loop::device.ownAddress = static_cast<std::int16_t>(c.address);
        std::strcpy(core::settings.loopSuffix, c.suffix);
        peer.answerCommand(bytesOf(c.typed.substr(c.typed[0] == ' ') + "\nANSWER"));
        transfer::typeCommand(c.format, c.argument.c_str());
        EXPECT_EQ(peer.sent(), bytesOf(c.typed)) << c.typed;
        EXPECT_EQ(loop::port.serviceRequest, 0);
        EXPECT_EQ(unread(), bytesOf("ANSWER")) << "the echo is skipped, the answer left";
    }
}

TEST_F(TypeCommand, DiscardsWhatWasReceivedBeforeTheCommandWasQueued) {
    loop::device.ownAddress = 3;
    for (std::uint8_t byte : bytesOf("OLD LINE\n")) {
        loop::receiveQueue.put(byte);
    }
    peer.answerCommand(bytesOf("copy:3\r\nHEADER"));
    transfer::typeCommand("%scopy:%d%s\r", "");
    EXPECT_EQ(unread(), bytesOf("HEADER"));
}

TEST_F(TypeCommand, AKeyAbortsAndIsConsumed) {
    pressKey();
    EXPECT_EQ(abortCodeOf([] { transfer::typeCommand("%scopy:%d%s\r", ""); }), core::abortTransfer);
    EXPECT_TRUE(host->keyboard().empty());
}

// A terminal key sends several bytes; none of them is left to reach the
// handheld after the abort. The key comes while the command waits in the send
// queue for a handheld that has stopped taking it.
TEST_F(TypeCommand, AKeyThatSendsSeveralBytesAbortsWhole) {
    host->useTerminalScreen(true);
    bool pressed = false;
    peer.stopTakingAfter(0, [&] {
        if (!pressed) {
            pressed = true;
            host->keyboard().press(machine::HostKey{machine::HostKey::up, 0});
            host->keyboard().press(machine::HostKey{machine::HostKey::character, 'z'});
        }
    });
    EXPECT_EQ(abortCodeOf([] { transfer::typeCommand("%scopy:%d%s\r", ""); }), core::abortTransfer);
    EXPECT_FALSE(loop::sendQueue.isEmpty()) << "the abort came while the command waited";
    EXPECT_EQ(platform::readKeyNoWait(), 'z');
    EXPECT_TRUE(host->keyboard().empty());
}

class ReceiveLine : public transfertest::TransferTest {};

struct LineCase {
    const char* name;
    std::string received;
    std::string line;  // unused when the line aborts
    int abortCode;
};

TEST_F(ReceiveLine, GivesTheLineWithoutItsEndOrAbortsWhenItIsTooLong) {
    const LineCase cases[] = {
        {"plain", "NAME.TXT\n", "NAME.TXT", 0},
        {"79 characters", std::string(79, 'A') + "\n", std::string(79, 'A'), 0},
        {"80 characters", std::string(80, 'A') + "\n", "", core::abortTransfer},
        {"81 without a line feed", std::string(81, 'A'), "", core::abortTransfer},
        {"line feed alone", "\n", "", 0},
        {"trailing space and CR", "ABC \r\n", "ABC ", 0},
        {"trailing control bytes", "AB\x01\x1b\r\n", "AB", 0},
        {"only control bytes", "\r\r\n", "", 0},
        {"control byte inside",
         "A\x01"
         "B\n",
         "A\x01"
         "B",
         0},
        {"78 and CR", std::string(78, 'A') + "\r\n", std::string(78, 'A'), 0},
    };
    for (const LineCase& c : cases) {
        restart();
        peer.send(bytesOf(c.received));
        char buffer[transfer::lineBufferSize];
        const int code = abortCodeOf([&] { transfer::receiveLine(buffer); });
        EXPECT_EQ(code, c.abortCode) << c.name;
        if (c.abortCode == 0) {
            EXPECT_EQ(std::string(buffer), c.line) << c.name;
        }
    }
}

TEST_F(ReceiveLine, LeavesTheNextLineInTheQueue) {
    peer.send(bytesOf("ONE\nTWO\n"));
    char buffer[transfer::lineBufferSize];
    transfer::receiveLine(buffer);
    EXPECT_STREQ(buffer, "ONE");
    EXPECT_EQ(unread(), bytesOf("TWO\n"));
}

TEST_F(ReceiveLine, AKeyAbortsTheWait) {
    pressKey();
    char buffer[transfer::lineBufferSize];
    EXPECT_EQ(abortCodeOf([&] { transfer::receiveLine(buffer); }), core::abortTransfer);
}

}  // namespace
