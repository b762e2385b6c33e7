/*
 * Checks the helpers that read a handheld file header and translate names between the two
 * machines, mostly with tables of input and expected result. The headers come from fileHeader(),
 * which pads names with spaces and stores type and block count high byte first. Names are tested
 * in both directions: header to DOS name for uploads, DOS path to handheld name for downloads. The
 * last tests send the header that reports a missing file through the loop queues, so they alone
 * need the transfer fixture with its peer.
 */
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

// Codes must match in full. 0xE215 is one above BASIC, and 0x14E2 is BASIC with its bytes swapped,
// so a header read in the wrong byte order shows up as "unknown".
TEST(FileTypeName, NamesTheTenTypesAndUnknownForEveryOtherCode) {
    const TypeCase cases[] = {
        {.code = 0x0001, .name = "TEXT"},    {.code = 0xE0D0, .name = "SDATA"},
        {.code = 0xE0F0, .name = "DATA"},    {.code = 0xE204, .name = "BIN"},
        {.code = 0xE208, .name = "LEX"},     {.code = 0xE20C, .name = "KEY"},
        {.code = 0xE214, .name = "BASIC"},   {.code = 0xE218, .name = "FORTH"},
        {.code = 0xE21C, .name = "ROM"},     {.code = 0xE220, .name = "APPT"},
        {.code = 0x0000, .name = "unknown"}, {.code = 0x0100, .name = "unknown"},
        {.code = 0xE215, .name = "unknown"}, {.code = 0xFFFF, .name = "unknown"},
        {.code = 0x14E2, .name = "unknown"},
    };
    for (const TypeCase& c : cases) {
        EXPECT_STREQ(transfer::fileTypeName(c.code), c.name) << std::hex << c.code;
    }
}

struct UploadNameCase {
    const char* name;  // the ten name bytes, filled with spaces
    std::uint16_t type;
    // Among these cases the flag changes the result for 0xE0F0 only: DAT without conversion, TEX
    // with it. TEXT gives TEX either way, and SDATA stays SDA even with the flag set.
    int convertData;
    const char* dosName;
};

// The name ends at the first space or after eight characters, whichever comes first: "WORKFILE1 "
// gives WORKFILE and "AB CD" gives AB. A name that is empty or starts with a space leaves just the
// extension.
TEST(DosNameForUpload, TakesTheNameUpToEightCharactersAndTheTypeExtension) {
    const UploadNameCase cases[] = {
        {.name = "WORKFILE1 ", .type = 0xE214, .convertData = 0, .dosName = "WORKFILE.BAS"},
        {.name = "ADDR", .type = 0xE0F0, .convertData = 0, .dosName = "ADDR.DAT"},
        {.name = "ADDR", .type = 0xE0F0, .convertData = 1, .dosName = "ADDR.TEX"},
        {.name = "ADDR", .type = 0x0001, .convertData = 0, .dosName = "ADDR.TEX"},
        {.name = "ADDR", .type = 0x0001, .convertData = 1, .dosName = "ADDR.TEX"},
        {.name = "ADDR", .type = 0xE0D0, .convertData = 1, .dosName = "ADDR.SDA"},
        {.name = "ADDR", .type = 0x1234, .convertData = 0, .dosName = "ADDR.unk"},
        {.name = "ADDR", .type = 0x0000, .convertData = 1, .dosName = "ADDR.unk"},
        {.name = "ADDR", .type = 0xE218, .convertData = 0, .dosName = "ADDR.FOR"},
        {.name = "ADDR", .type = 0xE220, .convertData = 0, .dosName = "ADDR.APP"},
        {.name = "", .type = 0xE214, .convertData = 0, .dosName = ".BAS"},
        {.name = " LEADING", .type = 0xE208, .convertData = 0, .dosName = ".LEX"},
        {.name = "AB CD", .type = 0xE204, .convertData = 0, .dosName = "AB.BIN"},
        {.name = "ABCDEFGHIJ", .type = 0xE21C, .convertData = 0, .dosName = "ABCDEFGH.ROM"},
        {.name = "low.c*", .type = 0xE20C, .convertData = 0, .dosName = "low.c*.KEY"},
    };
    for (const UploadNameCase& c : cases) {
        const Bytes header = fileHeader(c.name, c.type, 1);
        char dosName[16];
        // Filling with '#' shows whether the function ends the string itself. The longest result,
        // eight characters, a dot and three more, takes 13 bytes with its terminating null.
        std::memset(dosName, '#', sizeof dosName);
        transfer::dosNameForUpload(header.data(), c.convertData, dosName);
        EXPECT_STREQ(dosName, c.dosName) << '"' << c.name << "\" " << std::hex << c.type;
    }
}

// A header name names a file of the working directory: what would lead out
// of it, or cut the name short, becomes '_', and the extension stays.
TEST(DosNameForUpload, UnsafeCharactersBecomeUnderscoresAndTheExtensionStays) {
    struct Case {
        // A std::string, because one name holds a null byte that would end a C string early; its
        // length of 5 is therefore given explicitly.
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
    // Replacement is one for one, so "../../ab" keeps its eight characters as ".._.._ab". Dots are
    // kept, since without a separator they cannot climb: ".." becomes "...TEX". Bytes above 0x7F,
    // such as 0xE9, pass unchanged.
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

// The base name starts after the last backslash, slash or colon and ends before its last dot, so
// "A:B\C:D.E" gives D and the dot in "DIR.X" does not count. Letters become upper case, other
// characters except digits become X, and so does a leading digit: "2NDFILE.TXT" gives XNDFILE. An
// empty result is replaced by X.
TEST(MakeHandheldName, KeepsTheBaseNameInLettersAndDigits) {
    const HandheldNameCase cases[] = {
        {.path = "D:\\WORK\\MY-PROG.BAS", .name = "MYXPROG"},
        {.path = "2NDFILE.TXT", .name = "XNDFILE"},
        {.path = "notes.txt", .name = "NOTES"},
        {.path = "A.B.TXT", .name = "AXB"},
        {.path = "D:FOO.BAS", .name = "FOO"},
        {.path = "WORK\\", .name = "X"},
        {.path = ".BAS", .name = "X"},
        {.path = "D:", .name = "X"},
        {.path = "", .name = "X"},
        {.path = "C:\\DIR.X\\FILE", .name = "FILE"},
        {.path = "A:B\\C:D.E", .name = "D"},
        {.path = "sub/dir/notes.txt", .name = "NOTES"},
        {.path = "ABCDEFGHIJKL.BAS", .name = "ABCDEFGHIJKL"},
        {.path = "_9.BAS", .name = "X9"},
        {.path = "my file!", .name = "MYXFILEX"},
        {.path = "\xE9t\xE9.txt", .name = "XTX"},
    };
    for (const HandheldNameCase& c : cases) {
        char buffer[81] = {};
        std::strcpy(buffer, c.path);
        const char* name = transfer::makeHandheldName(buffer);
        // The name is built inside the caller's buffer and the returned pointer points into it, so
        // the buffer must be writable and must outlive the name.
        EXPECT_GE(name, buffer);
        EXPECT_LT(name, buffer + sizeof buffer);
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

// For "AB\" the base name starts at index 3, on the terminating null. Writing "X" and a new null
// right there would use indexes 3 and 4 and overwrite the guard, so the replacement has to be
// placed further forward.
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

// The comparison is exact and in upper case: neither the prefix "BA" nor the longer "BASX" counts,
// and a whole file name is no extension. TEX is absent because it marks converted text.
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
    // 0x8001 has its top bit set, so a count treated as signed 16 bits would come out negative.
    // With the two bytes below, a 32-bit read would give 0x12348001 instead.
    Bytes header = fileHeader("X", 0xE214, 0x8001);
    header[16] = 0x12;  // the high 16 bits of the count are not used
    header[17] = 0x34;
    EXPECT_EQ(transfer::headerType(header.data()), 0xE214);
    EXPECT_EQ(transfer::headerBlocks(header.data()), 0x8001);
}

class NotFoundHeader : public transfertest::TransferTest {};

TEST_F(NotFoundHeader, IsExactlyTheThirtyTwoBytesAndNothingElse) {
    transfer::sendNotFoundHeader();
    // The same layout as fileHeader() builds: name padded to ten bytes, type 0x0001 for TEXT, and
    // a block count of zero, so no data has to follow the header.
    const Bytes expected = {'N',  'O', 'T', 'F', 'O',  'U',  'N', 'D', ' ', ' ', 0x00,
                            0x01, 0,   0,   0,   0,    0,    0,   0,   0,   0,   0,
                            0,    0,   0,   0,   0x80, 0x01, 0,   0,   0,   0};
    EXPECT_EQ(peer.sent(), expected);
}

TEST_F(NotFoundHeader, AKeyPressedWhileItWaitsAbortsTheTransfer) {
    // The key is already waiting when the send starts, and the polling inside the call finds it.
    // abortCodeOf() would give 0 if the call returned normally.
    pressKey();
    EXPECT_EQ(transfertest::abortCodeOf([] { transfer::sendNotFoundHeader(); }),
              core::abortTransfer);
}

}  // namespace
