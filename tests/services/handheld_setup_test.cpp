/*
 * Checks the files the PC can send to the handheld from memory, and the setup call that starts
 * such a transfer. The first tests look files up with services::findBuiltInFile and compare them
 * with a table. The HandheldSetup tests call services::setupHandheld, which leaves a request line
 * in the receive queue and a mode in core::state, and then transfer::downloadFile, which acts on
 * both. A scripted peer plays the handheld and keeps what was sent.
 */
#include "services/handheld_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/transfer/transfer_fixture.h"
#include "transfer/download.h"

namespace {

using transfertest::Bytes;
using transfertest::bytesOf;
using transfertest::fileHeader;
using transfertest::Message;
using transfertest::operator+;

struct BuiltInCase {
    const char* dosName;
    Bytes header;
    // Counts only what follows the 32-byte header: BOOT.BAS has 601, so its byteCount is 633.
    int contentLength;
    std::vector<std::string> texts;  // in the order they stand in the content
};

// A changed content length also changes the header: for KEYSET.BAS, 2 * 393 = 786 = 0x0312, stored
// as 0x12, 0x03.
const BuiltInCase builtInCases[] = {
    {.dosName = "KEYSET.BAS",
     .header = bytesOf("KEYSET    ") + Bytes{0xE2, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0x00, 0x02, 0x00, 0x01, 0x02, 0x23, 0x55, 0x15,
                                             0x80, 0x01, 0x12, 0x03, 0x00, 0x00},
     .contentLength = 393,
     .texts = {"PC", "PC", "\"T\"", "\"\"", "\"V\"", "\"K\"", "\"Q\"", "\"C\"", "\"fO\"", "\"I\"",
               "\"D\"", "\"fP\"", "\"i\"", "\"call keyset\""}},
    {.dosName = "KEYBOARD.LEX",
     .header = bytesOf("KEYBOARD  ") + Bytes{0xE2, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0x00, 0x06, 0x00, 0x01, 0x01, 0x23, 0x16, 0x30,
                                             0x80, 0x01, 0xF2, 0x0A, 0x00, 0x00},
     .contentLength = 1401,
     .texts = {"ESCAPE", "MAPKBD"}},
    {.dosName = "BOOT.BAS",
     .header = bytesOf("BOOT      ") + Bytes{0xE2, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0x00, 0x03, 0x00, 0x01, 0x01, 0x00, 0x11, 0x58,
                                             0x80, 0x01, 0xB2, 0x04, 0x00, 0x00},
     .contentLength = 601,
     .texts = {"\"pc\"", "\"keyset\"", "\"keyset.bas\"", "\"fp\"", "\"freeport(\"", "\")\"",
               "\"2f7e4\"", "\"0000\"", "\"fo\"", "\"Make space in port(\"", "\")\"", "UNL", "TALK",
               "DDT", "LISTEN", "MTA", "DATA \"keyset.bas\"", "KEYSET:PC"}},
};

TEST(BuiltInFiles, HoldTheirHeaderAndContentWithTheTextsInOrder) {
    for (const BuiltInCase& c : builtInCases) {
        const services::BuiltInFile* file = services::findBuiltInFile(c.dosName);
        ASSERT_NE(file, nullptr) << c.dosName;
        EXPECT_STREQ(file->dosName, c.dosName);
        ASSERT_EQ(file->byteCount, 32 + c.contentLength) << c.dosName;
        EXPECT_EQ(Bytes(file->bytes, file->bytes + 32), c.header) << c.dosName;
        // Bytes 28-29: twice the content length, low byte first.
        EXPECT_EQ(file->bytes[28] | file->bytes[29] << 8, 2 * c.contentLength) << c.dosName;
        const std::string content(file->bytes + 32, file->bytes + file->byteCount);
        std::size_t position = 0;
        for (const std::string& text : c.texts) {
            // Each search starts after the previous match, so a text listed twice, like "PC" in
            // KEYSET.BAS, has to occur twice.
            position = content.find(text, position);
            ASSERT_NE(position, std::string::npos) << c.dosName << ": " << text;
            position += text.size();
        }
    }
}

TEST(BuiltInFiles, AreFoundByTheirExactUpperCaseName) {
    for (const char* name : {"KEYSET.BAS", "BOOT.BAS"}) {
        const services::BuiltInFile* file = services::findBuiltInFile(name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_STREQ(file->dosName, name);
    }
    // The lookup neither folds case nor strips a drive, backslash or trailing space, so callers
    // have to pass a finished name.
    for (const char* name : {"keyset.bas", "A:KEYSET.BAS", "\\BOOT.BAS", "BOOT", "BOOT.BAS ", ""}) {
        EXPECT_EQ(services::findBuiltInFile(name), nullptr) << name;
    }
}

class HandheldSetup : public transfertest::TransferTest {
  protected:
    // The name must be a built-in one, as the lookup result is used directly. Zeros fill the
    // content up to whole 256-byte blocks: BOOT.BAS has 633 bytes and goes out as 800 = 32 + 3 *
    // 256. A total below byteCount would cut the file short.
    static Bytes expectedSent(const char* dosName, std::size_t total) {
        const services::BuiltInFile* file = services::findBuiltInFile(dosName);
        Bytes bytes(file->bytes, file->bytes + file->byteCount);
        bytes.resize(total, 0x00);
        return bytes;
    }
};

TEST_F(HandheldSetup, DropsQueuedBytesAndAsksForBootAsIfTheHandheldHad) {
    for (std::uint8_t key : bytesOf("keys")) {
        loop::sendQueue.put(key);
    }
    for (std::uint8_t byte : bytesOf("display")) {
        loop::receiveQueue.put(byte);
    }
    services::setupHandheld();
    EXPECT_EQ(core::state.linkMode, core::linkDownloadBuiltIn);
    EXPECT_TRUE(loop::sendQueue.isEmpty());
    EXPECT_EQ(unread(), bytesOf("BOOT.BAS\n"));
    EXPECT_EQ(messages(),
              (std::vector<Message>{{0, "type: RESET SIRAL @ RUN BOOT:PC [ENDLINE] on ORVIX"}}));
}

TEST_F(HandheldSetup, TheDownloadThatFollowsSendsTheBuiltInBoot) {
    // A key still queued when setup runs would otherwise go out along with the file.
    loop::sendQueue.put('k');
    services::setupHandheld();
    transfer::downloadFile();
    EXPECT_EQ(peer.sent(), expectedSent("BOOT.BAS", 800));
    EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
    const std::vector<Message> expected = {
        {0, "type: RESET SIRAL @ RUN BOOT:PC [ENDLINE] on ORVIX"},
        {0, "The PC keyboard is active"},
    };
    EXPECT_EQ(messages(), expected);
}

TEST_F(HandheldSetup, ABootFileOnDiskIsSentInsteadOfTheBuiltInOne) {
    const Bytes own = fileHeader("MYBOOT", 0xE214, 1) + Bytes(256, 'M');
    writeFile("BOOT.BAS", own);
    services::setupHandheld();
    transfer::downloadFile();
    Bytes expected = own;
    // The first ten bytes are the name field, padded with spaces. It is rewritten to the requested
    // name, so MYBOOT goes out as BOOT plus six spaces and the rest stays as it is on disk.
    std::copy_n("BOOT      ", 10, expected.begin());
    EXPECT_EQ(peer.sent(), expected);
    EXPECT_EQ(core::state.linkMode, core::linkIdleLocal);
    const std::vector<Message> messagesExpected = {
        {0, "type: RESET SIRAL @ RUN BOOT:PC [ENDLINE] on ORVIX"},
        {0, "The PC keyboard is active"},
    };
    EXPECT_EQ(messages(), messagesExpected);
}

TEST_F(HandheldSetup, TheHandheldGetsKeysetWhenItAsksInLowerCase) {
    // With remote set, the name comes from the handheld's own line, no copy command goes out
    // first, and the link ends in linkRemoteWaiting. findBuiltInFile refuses lower case, so the
    // download has to change the case before its lookup.
    loop::device.remote = 1;
    core::state.linkMode = core::linkDownload;
    peer.send(bytesOf("keyset.bas\r\n"));
    transfer::downloadFile();
    EXPECT_EQ(peer.sent(), expectedSent("KEYSET.BAS", 544));
    EXPECT_EQ(core::state.linkMode, core::linkRemoteWaiting);
}

TEST_F(HandheldSetup, TheKeyboardLexIsSentAfterTheCopyCommand) {
    loop::device.ownAddress = 2;
    testsupport::queuePromptAnswer("KEYBOARD.LEX");
    // The command carries ownAddress, so 2 gives copy:2.
    peer.answerCommand(bytesOf("copy:2\r\n"));
    transfer::downloadFile();
    EXPECT_EQ(peer.sent(), bytesOf("copy:2\r") + expectedSent("KEYBOARD.LEX", 1568));
}

TEST_F(HandheldSetup, AKeyAbortsWhileBootIsQueued) {
    services::setupHandheld();
    peer.stopTakingAfter(0, [this] {
        // The peer takes nothing, so the queue fills up, and the key comes only then, while the
        // download waits for room. The check for an empty keyboard keeps repeated calls from
        // piling up keys.
        if (loop::sendQueue.isFull() && host->keyboard().empty()) {
            pressKey();
        }
    });
    EXPECT_EQ(transfertest::abortCodeOf([] { transfer::downloadFile(); }), core::abortTransfer);
}

}  // namespace
