// Transfers through the in-process loop with the simulated handheld and its
// sample files, started at the PC keyboard or by the handheld.
#include <gtest/gtest.h>

#include <string>

#include "core/link_mode.h"
#include "core/program_state.h"
#include "loop/loop_device.h"
#include "services/handheld_setup.h"
#include "tests/support/system_fixture.h"
#include "tests/support/temp_directory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Works the program from both ends, by PC keys and by lines typed on the handheld, then compares
// the files on the two sides. The fixture, and so the program and its directory, is new for each
// test.
class TransferEndToEnd : public testing::Test {
  protected:
    // A failed setup skips the test body, so no transfer is tried on a loop that isn't ready.
    void SetUp() override { ASSERT_TRUE(system.runUntilSetUp()); }

    Bytes dosFile(const std::string& name) const {
        const std::string text = dosText(name);
        return Bytes(text.begin(), text.end());
    }

    // A missing file reads as "", which lets a wait poll for a file until it has content.
    std::string dosText(const std::string& name) const {
        return testsupport::readHostFile(system.directory() / name);
    }

    // The handheld's file of that name, header and blocks; empty if none.
    Bytes handheldFile(const char* name) {
        const handheld::FileStore& store = system.handheld().store();
        const int index = store.find(name);
        if (index < 0) {
            return {};
        }
        const std::uint8_t* bytes = store.bytes(index);
        // The bytes are copied out, so a test can keep them after removing the file from the
        // store.
        return Bytes(bytes, bytes + store.file(index).size);
    }

    // Runs until the PC is idle again and the handheld has nothing to do.
    bool runUntilDone(const std::string& what) {
        return system.runUntil(
            [this] {
                // The idle link mode depends on whether the PC is in remote, so it is worked out
                // at each look. The open file and the busy handheld are checked too, since the
                // link mode alone doesn't cover them.
                return core::state.linkMode == core::idleLinkMode(loop::device.remote != 0) &&
                       core::state.openFile == platform::noFile && !system.handheld().busy();
            },
            what);
    }

    void upload(const char* handheldName) {
        system.press(machine::HostKey::f1);
        system.type(std::string(handheldName) + "\r");
        // The message is awaited first: straight after the key press the PC may still look idle,
        // and runUntilDone would return before the upload began.
        ASSERT_TRUE(system.runUntil([this] { return system.shows("keyboard is active"); },
                                    "the upload ends"));
        ASSERT_TRUE(runUntilDone("the upload ends"));
    }

    testsupport::System system{{"-c"}};
};

TEST_F(TransferEndToEnd, F1ConvertsTheHandheldsTextFile) {
    upload("README");
    const std::string text = dosText("README.TEX");
    // The 34 characters are the 32 of the first line and its CR LF.
    EXPECT_EQ(text.substr(0, 34), "Files of the simulated handheld:\r\n");
    // 0x1A is the end-of-file character of DOS text files.
    EXPECT_EQ(text.back(), '\x1a');
}

TEST_F(TransferEndToEnd, F1ConvertsTheHandheldsDataFileWithOptionC) {
    upload("SCORES");
    EXPECT_EQ(dosText("SCORES.TEX"), "ALICE\r\n12.5\r\nBOB\r\n-2.5\r\nPI\r\n3.14159265359\r\n\x1a");
}

TEST_F(TransferEndToEnd, AProgramGoesToThePcRawAndComesBackUnchanged) {
    const Bytes original = handheldFile("HELLO");
    ASSERT_FALSE(original.empty());
    upload("HELLO");
    // Header and blocks are compared together, so a converted program or a lost header would fail
    // here.
    EXPECT_EQ(dosFile("HELLO.BAS"), original);

    // Without the removal, the wait for HELLO would be met at once by the original file.
    system.handheld().store().remove("HELLO");
    system.press(machine::HostKey::f2);
    system.type("hello.bas\r");
    ASSERT_TRUE(system.runUntil([this] { return !handheldFile("HELLO").empty(); },
                                "the handheld has HELLO again"));
    ASSERT_TRUE(runUntilDone("the download ends"));
    EXPECT_EQ(handheldFile("HELLO"), original);
}

TEST_F(TransferEndToEnd, TheHandheldFetchesABuiltInFileByItsDosName) {
    system.handheld().typeLine("get keyset.bas");
    ASSERT_TRUE(system.runUntil([this] { return !handheldFile("KEYSET").empty(); },
                                "the handheld has KEYSET"));
    const services::BuiltInFile* keyset = services::findBuiltInFile("KEYSET.BAS");
    const Bytes received = handheldFile("KEYSET");
    // 544 is the 32-byte header and two blocks of 256.
    ASSERT_EQ(received.size(), 544u);
    // Only the first `byteCount` bytes, header included, come from the built-in file; what follows
    // them up to the full size isn't compared.
    EXPECT_EQ(Bytes(received.begin(), received.begin() + keyset->byteCount),
              Bytes(keyset->bytes, keyset->bytes + keyset->byteCount));
}

TEST_F(TransferEndToEnd, TheHandheldStoresAFileOnThePcUnderTheNameItGives) {
    system.handheld().typeLine("put README notes.txt");
    // An idle PC doesn't by itself show that this upload has run, so the file is awaited as well.
    ASSERT_TRUE(runUntilDone("the named upload ends"));
    ASSERT_TRUE(
        system.runUntil([this] { return !dosFile("notes.txt").empty(); }, "notes.txt is written"));
    EXPECT_EQ(dosText("notes.txt").substr(0, 34), "Files of the simulated handheld:\r\n");
}

// The PC waits inside the setup until the handheld reads, so the user's
// command on the handheld is typed at the same time as F3.
TEST_F(TransferEndToEnd, F3MakesBootReadyForTheHandheld) {
    system.press(machine::HostKey::f3);
    system.handheld().typeLine(("copy:" + std::to_string(system.handheld().pcAddress())).c_str());
    ASSERT_TRUE(
        system.runUntil([this] { return !handheldFile("BOOT").empty(); }, "the handheld has BOOT"));
    ASSERT_TRUE(runUntilDone("the setup ends"));
    // 800 is the 32-byte header and three blocks of 256.
    EXPECT_EQ(handheldFile("BOOT").size(), 800u);
    EXPECT_TRUE(system.shows("keyboard is active"));
}

}  // namespace
