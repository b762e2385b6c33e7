/*
 * Checks how commands are typed to the handheld and how a line is received from it. A test loads
 * the peer, the keyboard or the receive queue first and then makes one blocking call, since the
 * test body cannot add anything while that call runs; what must happen during the call goes into a
 * peer callback. Afterwards the bytes sent, the bytes left unread and the abort code are compared.
 * The table tests call restart() for each case, because they compare whole outputs and leftovers
 * of an earlier case would spoil them.
 */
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

// The format takes three values in this order: the argument, the address and the suffix. Just the
// argument is a parameter of typeCommand; the other two reach it through loop::device and
// core::settings.
struct CommandCase {
    const char* format;
    std::string argument;
    int address;
    const char* suffix;
    std::string typed;  // what the handheld takes, leading space included
};

// The count includes the CR and is taken before the space is added: "ABCDE" gives 4 + 5 + 5 + 1 =
// 15 characters, so 16 are typed, while "ABCDEF" gives 16 and gets no space. The cut in the last
// case keeps "copy", 55 characters and the CR, which makes 60, again a multiple of fifteen.
TEST_F(TypeCommand, TypesTheFormattedTextWithASpaceBeforeMultiplesOfFifteen) {
    // "copy" + argument + " to:3" + CR is ten characters plus the argument.
    const CommandCase cases[] = {
        {.format = "copy%s to:%d%s\r",
         .argument = "ABC",
         .address = 3,
         .suffix = "",
         .typed = "copyABC to:3\r"},
        {.format = "copy%s to:%d%s\r",
         .argument = "ABCD",
         .address = 3,
         .suffix = "",
         .typed = "copyABCD to:3\r"},
        {.format = "copy%s to:%d%s\r",
         .argument = "ABCDE",
         .address = 3,
         .suffix = "",
         .typed = " copyABCDE to:3\r"},
        {.format = "copy%s to:%d%s\r",
         .argument = "ABCDEF",
         .address = 3,
         .suffix = "",
         .typed = "copyABCDEF to:3\r"},
        {.format = "copy%s to:%d%s\r",
         .argument = std::string(20, 'N'),
         .address = 3,
         .suffix = "",
         .typed = " copy" + std::string(20, 'N') + " to:3\r"},
        {.format = "copy%s to:%d%s\r",
         .argument = std::string(35, 'N'),
         .address = 3,
         .suffix = "",
         .typed = " copy" + std::string(35, 'N') + " to:3\r"},
        {.format = "copy%s to:%d%s\r",
         .argument = std::string(50, 'N'),
         .address = 3,
         .suffix = "",
         .typed = " copy" + std::string(50, 'N') + " to:3\r"},
        {.format = "copy%s to:%d%s\r",
         .argument = "ABC",
         .address = -1,
         .suffix = "",
         .typed = "copyABC to:-1\r"},
        {.format = "copy%s to:%d%s\r",
         .argument = "AB",
         .address = 12,
         .suffix = ":3",
         .typed = " copyAB to:12:3\r"},
        {.format = "%scopy:%d%s\r",
         .argument = "",
         .address = 3,
         .suffix = ":2",
         .typed = "copy:3:2\r"},
        {.format = "%scopy:%d%s\r",
         .argument = "",
         .address = -1,
         .suffix = "",
         .typed = "copy:-1\r"},
        // Too long for the 60 characters: cut, and still ended by CR.
        {.format = "copy%s to:%d%s\r",
         .argument = std::string(60, 'N'),
         .address = 3,
         .suffix = "",
         .typed = " copy" + std::string(55, 'N') + "\r"},
    };
    for (const CommandCase& c : cases) {
        restart();
        loop::device.ownAddress = static_cast<std::int16_t>(c.address);
        std::strcpy(core::settings.loopSuffix, c.suffix);
        // The comparison yields 0 or 1, so substr drops just the leading space: the echo comes
        // back without it, and ends in CR LF where the typed command ends in CR.
        peer.answerCommand(bytesOf(c.typed.substr(c.typed[0] == ' ') + "\nANSWER"));
        transfer::typeCommand(c.format, c.argument.c_str());
        EXPECT_EQ(peer.sent(), bytesOf(c.typed)) << c.typed;
        EXPECT_EQ(loop::port.serviceRequest, 0);
        EXPECT_EQ(unread(), bytesOf("ANSWER")) << "the echo is skipped, the answer left";
    }
}

// The old line ends in a line feed like an echo does. If it stayed in the queue it could be taken
// for the echo, and "copy:3" would then be left in front of HEADER.
TEST_F(TypeCommand, DiscardsWhatWasReceivedBeforeTheCommandWasQueued) {
    loop::device.ownAddress = 3;
    for (std::uint8_t byte : bytesOf("OLD LINE\n")) {
        loop::receiveQueue.put(byte);
    }
    peer.answerCommand(bytesOf("copy:3\r\nHEADER"));
    transfer::typeCommand("%scopy:%d%s\r", "");
    EXPECT_EQ(unread(), bytesOf("HEADER"));
}

// The peer is given no answer, so the key is what ends the call.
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
    // The callback may run more than once. An empty keyboard would not do as the guard here,
    // because a second press after the abort had read the first would upset the checks on what is
    // left.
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
    // The abort takes the whole up key and stops there; the separate 'z' behind it must still be
    // readable.
    EXPECT_EQ(platform::readKeyNoWait(), 'z');
    EXPECT_TRUE(host->keyboard().empty());
}

class ReceiveLine : public transfertest::TransferTest {};

struct LineCase {
    const char* name;
    std::string received;
    std::string line;  // unused when the line aborts
    // 0 means that receiveLine returned normally.
    int abortCode;
};

// 79 characters before the line feed fit and 80 abort; the 81 characters show that the abort does
// not wait for a line feed. Control bytes are stripped from the end alone, so a final space and a
// control byte between characters stay.
TEST_F(ReceiveLine, GivesTheLineWithoutItsEndOrAbortsWhenItIsTooLong) {
    // The split literals keep the B out of the hexadecimal escape, which would otherwise run on as
    // \x01B.
    const LineCase cases[] = {
        {.name = "plain", .received = "NAME.TXT\n", .line = "NAME.TXT", .abortCode = 0},
        {.name = "79 characters",
         .received = std::string(79, 'A') + "\n",
         .line = std::string(79, 'A'),
         .abortCode = 0},
        {.name = "80 characters",
         .received = std::string(80, 'A') + "\n",
         .line = "",
         .abortCode = core::abortTransfer},
        {.name = "81 without a line feed",
         .received = std::string(81, 'A'),
         .line = "",
         .abortCode = core::abortTransfer},
        {.name = "line feed alone", .received = "\n", .line = "", .abortCode = 0},
        {.name = "trailing space and CR", .received = "ABC \r\n", .line = "ABC ", .abortCode = 0},
        {.name = "trailing control bytes",
         .received = "AB\x01\x1b\r\n",
         .line = "AB",
         .abortCode = 0},
        {.name = "only control bytes", .received = "\r\r\n", .line = "", .abortCode = 0},
        {.name = "control byte inside",
         .received = "A\x01"
                     "B\n",
         .line = "A\x01"
                 "B",
         .abortCode = 0},
        {.name = "78 and CR",
         .received = std::string(78, 'A') + "\r\n",
         .line = std::string(78, 'A'),
         .abortCode = 0},
    };
    for (const LineCase& c : cases) {
        restart();
        peer.send(bytesOf(c.received));
        char buffer[transfer::lineBufferSize];
        const int code = abortCodeOf([&] { transfer::receiveLine(buffer); });
        EXPECT_EQ(code, c.abortCode) << c.name;
        // The buffer starts uninitialised, so its content means nothing after an abort.
        if (c.abortCode == 0) {
            EXPECT_EQ(std::string(buffer), c.line) << c.name;
        }
    }
}

// Both lines are sent before the call, so reading past the first line feed would lose the start of
// the second.
TEST_F(ReceiveLine, LeavesTheNextLineInTheQueue) {
    peer.send(bytesOf("ONE\nTWO\n"));
    char buffer[transfer::lineBufferSize];
    transfer::receiveLine(buffer);
    EXPECT_STREQ(buffer, "ONE");
    EXPECT_EQ(unread(), bytesOf("TWO\n"));
}

// No byte is sent, so without the key the wait for a line feed would not end.
TEST_F(ReceiveLine, AKeyAbortsTheWait) {
    pressKey();
    char buffer[transfer::lineBufferSize];
    EXPECT_EQ(abortCodeOf([&] { transfer::receiveLine(buffer); }), core::abortTransfer);
}

}  // namespace
