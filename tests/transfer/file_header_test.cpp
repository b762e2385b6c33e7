#include "transfer/file_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/case_names.h"
#include "tests/transfer/transfer_fixture.h"

namespace {

using transfertest::Bytes;
using transfertest::fileHeader;

struct TypeCase {
    std::uint16_t code;
    const char* name;
};

TEST(FileTypeName, NamesTheTenTypesAndUnknownForEveryOtherCode) {
    const TypeCase cases[] = {
        {0x0001, "TEXT"},    {0xE0D0, "SDATA"},   {0xE0F0, "DATA"},    {0xE204, "BIN"},
        {0xE208, "LEX"},     {0xE20C, "KEY"},     {0xE214, "BASIC"},   {0xE218, "FORTH"},
        {0xE21C, "ROM"},     {0xE220, "APPT"},    {0x0000, "unknown"}, {0x0100, "unknown"},
        {0xE215, "unknown"}, {0xFFFF, "unknown"}, {0x14E2, "unknown"},
    };
    for (const TypeCase& c : cases) {
        EXPECT_STREQ(transfer::fileTypeName(c.code), c.name) << std::hex << c.code;
    }
}

struct UploadNameCase {
    const char* name;  // the ten name bytes, filled with spaces
    std::uint16_t type;
    int convertData;
    const char* dosName;
};

TEST(DosNameForUpload, TakesTheNameUpToEightCharactersAndTheTypeExtension) {
    const UploadNameCase cases[] = {
        {"WORKFILE1 ", 0xE214, 0, "WORKFILE.BAS"},
        {"ADDR", 0xE0F0, 0, "ADDR.DAT"},
        {"ADDR", 0xE0F0, 1, "ADDR.TEX"},
        {"ADDR", 0x0001, 0, "ADDR.TEX"},
        {"ADDR", 0x0001, 1, "ADDR.TEX"},
        {"ADDR", 0xE0D0, 1, "ADDR.SDA"},
        {"ADDR", 0x1234, 0, "ADDR.unk"},
        {"ADDR", 0x0000, 1, "ADDR.unk"},
        {"ADDR", 0xE218, 0, "ADDR.FOR"},
        {"ADDR", 0xE220, 0, "ADDR.APP"},
        {"", 0xE214, 0, ".BAS"},
        {" LEADING", 0xE208, 0, ".LEX"},
        {"AB CD", 0xE204, 0, "AB.BIN"},
        {"ABCDEFGHIJ", 0xE21C, 0, "ABCDEFGH.ROM"},
        {"low.c*", 0xE20C, 0, "low.c*.KEY"},
    };
    for (const UploadNameCase& c : cases) {
        const Bytes header = fileHeader(c.name, c.type, 1);
        char dosName[16];
        std::memset(dosName, '#', sizeof dosName);
        transfer::dosNameForUpload(header.data(), c.convertData, dosName);
        EXPECT_STREQ(dosName, c.dosName) << '"' << c.name << "\" " << std::hex << c.type;
    }
}

// A header name names a file of the working directory: what would lead out
// of it, or cut the name short, becomes '_', and the extension stays.
TEST(DosNameForUpload, UnsafeCharactersBecomeUnderscoresAndTheExtensionStays) {
    struct Case {
        std::string name;
        const char* dosName;
    };
    const Case cases[] = {
        {"../../ab", ".._.._ab.TEX"},
        {"..\\..\\ab", ".._.._ab.TEX"},
        {"/tmp/X", "_tmp_X.TEX"},
        {"A:BOOT", "A_BOOT.TEX"},
        {"..", "...TEX"},
        {std::string("AB\0CD", 5), "AB_CD.TEX"},
        {"\x01\x1b\x7fX", "___X.TEX"},
        {"\xE9t\xE9", "\xE9t\xE9.TEX"},
    };
    for (const Case& c : cases) {
        const Bytes header = fileHeader(c.name, 0x0001, 1);
        char dosName[16];
        transfer::dosNameForUpload(header.data(), 0, dosName);
        EXPECT_STREQ(dosName, c.dosName) << testsupport::nameOf(c.name);
    }
}

struct HandheldNameCase {
    const char* path;
    const char* name;
};

TEST(MakeHandheldName, KeepsTheBaseNameInLettersAndDigits) {
    const HandheldNameCase cases[] = {
        {"D:\\WORK\\MY-PROG.BAS", "MYXPROG"},
        {"2NDFILE.TXT", "XNDFILE"},
        {"notes.txt", "NOTES"},
        {"A.B.TXT", "AXB"},
        {"D:FOO.BAS", "FOO"},
        {"WORK\\", "X"},
        {".BAS", "X"},
        {"D:", "X"},
        {"", "X"},
        {"C:\\DIR.X\\FILE", "FILE"},
        {"A:B\\C:D.E", "D"},
        {"sub/dir/notes.txt", "NOTES"},
        {"ABCDEFGHIJKL.BAS", "ABCDEFGHIJKL"},
        {"_9.BAS", "X9"},
        {"my file!", "MYXFILEX"},
        {"\xE9t\xE9.txt", "XTX"},
    };
    for (const HandheldNameCase& c : cases) {
        char buffer[81] = {};
        std::strcpy(buffer, c.path);
        const char* name = transfer::makeHandheldName(buffer);
        EXPECT_GE(name, buffer);
        EXPECT_LT(name, buffer + sizeof buffer);
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

TEST(MakeHandheldName, AnEmptyResultStaysInsideAFullBuffer) {
    // The path fills its buffer to the last byte; a guard byte follows.
    const char* paths[] = {"AB\\", "AB:", "A\\."};
    for (const char* path : paths) {
        char buffer[5];
        std::memset(buffer, '#', sizeof buffer);
        std::memcpy(buffer, path, std::strlen(path) + 1);
        buffer[4] = '!';
        EXPECT_STREQ(transfer::makeHandheldName(buffer), "X") << path;
        EXPECT_EQ(buffer[4], '!') << path;
    }
}

TEST(RawDownloadExtension, IsOneOfTheTenWordsInFull) {
    for (const char* word :
         {"BAS", "LEX", "SDA", "DAT", "BIN", "FOR", "KEY", "ROM", "APP", "UNK"}) {
        EXPECT_TRUE(transfer::isRawDownloadExtension(word)) << word;
    }
    for (const char* word : {"TEX", "TXT", "bas", "BA", "BASX", "", "B.BAS"}) {
        EXPECT_FALSE(transfer::isRawDownloadExtension(word)) << word;
    }
}

TEST(HeaderFields, TypeAndBlockCountAreBigEndianAndTheCountIsSixteenBits) {
    Bytes header = fileHeader("X", 0xE214, 0x8001);
    header[16] = 0x12;  // the high 16 bits of the count are not used
    header[17] = 0x34;
    EXPECT_EQ(transfer::headerType(header.data()), 0xE214);
    EXPECT_EQ(transfer::headerBlocks(header.data()), 0x8001);
}

class NotFoundHeader : public transfertest::TransferTest {};

TEST_F(NotFoundHeader, IsExactlyTheThirtyTwoBytesAndNothingElse) {
    transfer::sendNotFoundHeader();
    const Bytes expected = {'N',  'O', 'T', 'F', 'O',  'U',  'N', 'D', ' ', ' ', 0x00,
                            0x01, 0,   0,   0,   0,    0,    0,   0,   0,   0,   0,
                            0,    0,   0,   0,   0x80, 0x01, 0,   0,   0,   0};
    EXPECT_EQ(peer.sent(), expected);
}

TEST_F(NotFoundHeader, AKeyPressedWhileItWaitsAbortsTheTransfer) {
    pressKey();
    EXPECT_EQ(transfertest::abortCodeOf([] { transfer::sendNotFoundHeader(); }),
              core::abortTransfer);
}

}  // namespace
