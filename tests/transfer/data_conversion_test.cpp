/*
 * Checks the conversion of DATA files from the handheld into text on the PC. The DataNumber test
 * hands eight-byte numbers straight to the formatter; the DataFile tests mostly run
 * transfer::uploadFile on a header and padded blocks queued beforehand, then read the text file
 * that results. Extra bytes queued behind the blocks show whether exactly the announced blocks
 * were taken, whatever the records inside claim. The formatter and the converter write to
 * core::state.openFile, so a test that calls one of them directly must create that file first.
 */
#include "transfer/data_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/transfer/transfer_fixture.h"
#include "transfer/upload.h"

namespace {

using transfertest::abortCodeOf;
using transfertest::Bytes;
using transfertest::bytesOf;
using transfertest::fileHeader;
using transfertest::inBlocks;
using transfertest::operator+;

constexpr std::uint16_t dataType = 0xE0F0;

class DataNumber : public transfertest::TransferTest {};

// As the cases show, the digits run from b7 down to b2, two to a byte, with the point after the
// first. b0 holds the last two digits of the exponent and the high half of b1 the first; an
// exponent of 501 or more means that value minus 1000. A 9 in the low half of b1 makes the number
// negative.
struct NumberCase {
    Bytes number;  // b0 to b7 as they arrive
    std::string line;
};

// The case with 0x93, 0x90 and 0x15 has the exponent 993 - 1000 = -7 and the digits 1.5, hence
// 0.00000015. Other cases mark where the fixed form ends: 1E9 is written out and 1E10 is not, and
// below 1 nine decimals are written out (0.123456789) but ten are not (1.234567891E-1). A half
// byte of 0xA comes out as the character after '9', the colon.
TEST_F(DataNumber, IsWrittenInFixedFormOrWithAnExponent) {
    const NumberCase cases[] = {
        {.number = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, .line = "0"},
        {.number = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, .line = "1"},
        {.number = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15}, .line = "1.5"},
        {.number = {0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x25}, .line = "-2.5"},
        {.number = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x12}, .line = "123"},
        {.number = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, .line = "100"},
        {.number = {0x99, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50}, .line = "0.5"},
        {.number = {0x93, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15}, .line = "0.00000015"},
        {.number = {0x97, 0x99, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, .line = "-0.001"},
        {.number = {0x90, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, .line = "1.E-10"},
        {.number = {0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, .line = "1.E10"},
        {.number = {0x10, 0x00, 0x10, 0x90, 0x78, 0x56, 0x34, 0x12}, .line = "1.2345678901E10"},
        {.number = {0x00, 0x00, 0x10, 0x90, 0x78, 0x56, 0x34, 0x12}, .line = "1.2345678901"},
        {.number = {0x00, 0x00, 0x59, 0x53, 0x26, 0x59, 0x41, 0x31}, .line = "3.14159265359"},
        {.number = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x12}, .line = "12.5"},
        {.number = {0x99, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12}, .line = "1.2E499"},
        {.number = {0x01, 0x59, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12}, .line = "-1.2E-499"},
        {.number = {0x99, 0x90, 0x00, 0x90, 0x78, 0x56, 0x34, 0x12}, .line = "0.123456789"},
        {.number = {0x99, 0x90, 0x00, 0x91, 0x78, 0x56, 0x34, 0x12}, .line = "1.234567891E-1"},
        {.number = {0x00, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, .line = "Inf"},
        {.number = {0x00, 0xF9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, .line = "-Inf"},
        {.number = {0x01, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, .line = "NaN"},
        // Beyond the table: the widest forms, and halves above 9.
        {.number = {0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, .line = "1000000000"},
        {.number = {0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12}, .line = "1200000000"},
        {.number = {0x03, 0x09, 0x00, 0x99, 0x78, 0x56, 0x34, 0x12}, .line = "-1234.567899"},
        {.number = {0x91, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, .line = "0.000000001"},
        {.number = {0x90, 0x99, 0x12, 0x90, 0x78, 0x56, 0x34, 0x12}, .line = "-1.23456789012E-10"},
        {.number = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A}, .line = "1.:"},
    };
    for (const NumberCase& c : cases) {
        restart();
        // formatDataNumber writes to the open file instead of returning text, so the file is
        // created before the call and closed before it is read back.
        core::state.openFile = platform::createFile("NUMBER.TXT");
        transfer::formatDataNumber(c.number.data(), 0);
        closeOpenFile();
        EXPECT_EQ(readFile("NUMBER.TXT"), bytesOf(c.line + "\r\n")) << c.line;
    }
}

class DataFile : public transfertest::TransferTest {
  protected:
    // Uploads a DATA file with conversion in remote state; its blocks are
    // followed on the loop by "NEXT".
    std::string convert(const Bytes& body, std::uint16_t blocks, std::uint16_t recordCount,
                        std::uint16_t recordLength) {
        core::settings.conversionFlag = 1;
        core::state.linkMode = core::linkRemoteReceive;
        peer.send(fileHeader("ADDR", dataType, blocks, recordCount, recordLength) +
                  inBlocks(body, blocks) + bytesOf("NEXT"));
        transfer::uploadFile();
        EXPECT_EQ(unread(), bytesOf("NEXT")) << "exactly the file's blocks are taken";
        // The header says just ADDR; the converted text gets the extension TEX.
        const Bytes text = readFile("ADDR.TEX");
        return std::string(text.begin(), text.end());
    }
};

// The digit sits in the high half of the last byte. The first byte, 0x00, is a plain exponent, so
// the item is read as a number and not as a tag.
const Bytes one = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
const Bytes two = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20};

// A complete string item, with the low byte of the length first: "NAME" becomes the tag, 0x04,
// 0x00 and four characters, seven bytes of its record.
Bytes string(std::uint8_t tag, const std::string& text) {
    return Bytes{tag, static_cast<std::uint8_t>(text.size()),
                 static_cast<std::uint8_t>(text.size() >> 8)} +
           bytesOf(text);
}

// A string part: the tag, two ignored bytes, then the rest of the record.
Bytes stringPart(std::uint8_t tag, const std::string& text) {
    // The two bytes are not zero, so a reader that took them for a length would see 0x3412 and run
    // far past the record.
    return Bytes{tag, 0x12, 0x34} + bytesOf(text);
}

// The body must be laid out to fit recordLength: a string part reaches to the end of its record,
// so "ABC" with its three leading bytes needs a length of 6.
struct DataCase {
    const char* name;
    Bytes body;
    std::uint16_t recordCount;
    std::uint16_t recordLength;
    std::string text;
};

// The text ends in 0x1A even when no record is read. A 0xCF part followed by a 0x6F string makes
// one line, a 0x7F part followed by a 0xDF string makes two. After 0xEF reading resumes at the
// next record; the nine 0x6F bytes behind it would look like strings otherwise. 0xFF stops the
// conversion although four more records are announced.
TEST_F(DataFile, GivesALinePerStringAndPerNumber) {
    const Bytes junk = {0xAA, 0xBB};
    // In the "bad first byte" cases the item gives the line "Bad record" and is then still
    // formatted as a number, its halves weighted ten and one: 0x1A is 1 * 10 + 10 = 20, 0x2B is 31
    // and 0xA0 is 100.
    const DataCase cases[] = {
        {.name = "no records", .body = one, .recordCount = 0, .recordLength = 10, .text = "\x1a"},
        {.name = "the rest of a record too short for an item is skipped",
         .body = one + junk + two + junk,
         .recordCount = 2,
         .recordLength = 10,
         .text = "1\r\n2\r\n\x1a"},
        {.name = "string part continued",
         .body = stringPart(0xCF, "ABC") + string(0x6F, "DE") + Bytes{0x00},
         .recordCount = 2,
         .recordLength = 6,
         .text = "ABCDE\r\n\x1a"},
        {.name = "string part, then a string on a new line",
         .body = stringPart(0x7F, "ABC") + string(0xDF, "DE") + Bytes{0x00},
         .recordCount = 2,
         .recordLength = 6,
         .text = "ABC\r\nDE\r\n\x1a"},
        {.name = "string part, then a number",
         .body = stringPart(0xCF, "ABCDE") + one,
         .recordCount = 2,
         .recordLength = 8,
         .text = "ABCDE\r\n1\r\n\x1a"},
        {.name = "strings and numbers in one record",
         .body = string(0xDF, "NAME") + one + string(0x6F, "") + two,
         .recordCount = 1,
         .recordLength = 27,
         .text = "NAME\r\n1\r\n\r\n2\r\n\x1a"},
        {.name = "end of record skips the rest",
         .body = Bytes{0xEF} + Bytes(9, 0x6F) + one + junk,
         .recordCount = 2,
         .recordLength = 10,
         .text = "1\r\n\x1a"},
        {.name = "end of data ends the file",
         .body = one + Bytes{0xFF} + Bytes(3, 0) + two,
         .recordCount = 5,
         .recordLength = 12,
         .text = "1\r\n\x1a"},
        {.name = "characters pass unchanged",
         .body = string(0x6F, "\r\n\x1a\xff") + Bytes{0xFF},
         .recordCount = 1,
         .recordLength = 20,
         .text = "\r\n\x1a\xff\r\n\x1a"},
        {.name = "bad first byte 1A",
         .body = Bytes{0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10},
         .recordCount = 1,
         .recordLength = 8,
         .text = "Bad record\r\n1.E20\r\n\x1a"},
        {.name = "bad first byte 2B",
         .body = Bytes{0x2B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10},
         .recordCount = 1,
         .recordLength = 8,
         .text = "Bad record\r\n1.E31\r\n\x1a"},
        {.name = "bad first byte after a string part",
         .body = stringPart(0xCF, "ABCDE") + Bytes{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10},
         .recordCount = 2,
         .recordLength = 8,
         .text = "ABCDE\r\nBad record\r\n1.E100\r\n\x1a"},
    };
    for (const DataCase& c : cases) {
        restart();
        // Rounds up to whole blocks: the 8 bytes of the first case give (8 + 255) / 256 = 1.
        const auto blocks = static_cast<std::uint16_t>((c.body.size() + 255) / 256);
        EXPECT_EQ(convert(c.body, blocks, c.recordCount, c.recordLength), c.text) << c.name;
    }
}

TEST_F(DataFile, RecordsRunOnAcrossBlocks) {
    // Forty records of one number and two bytes of rest: 400 bytes.
    Bytes body;
    // The 26th record starts at byte 250, so six bytes of its number lie in the first block and
    // two in the second.
    std::string text;
    for (int i = 0; i < 40; ++i) {
        body = body + two + Bytes{0x00, 0x00};
        text += "2\r\n";
    }
    EXPECT_EQ(convert(body, 2, 40, 10), text + "\x1a");
}

// Three blocks are announced for a single record, so the 3 in the message can come from the block
// count alone.
TEST_F(DataFile, ShowsItsProgressWithTheBlockCount) {
    convert(one, 3, 1, 8);
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages()[0].text,
              "Uploading/converting DATA file ADDR.TEX: 3 records.  (Any key aborts)");
}

// Lengths in a damaged body never take bytes beyond the file's blocks, and
// a string longer than its record ends that record.
TEST_F(DataFile, ItemsThatClaimMoreThanTheFileHoldsStopAtItsEnd) {
    // 32 numbers of 8 bytes fill one block exactly, leaving no fill that could be read as a
    // further item.
    Bytes thirtyTwoNumbers;
    for (int i = 0; i < 32; ++i) {
        thirtyTwoNumbers = thirtyTwoNumbers + one;
    }
    std::string thirtyTwoLines;
    for (int i = 0; i < 32; ++i) {
        thirtyTwoLines += "1\r\n";
    }
    // The length 0x7FFF exceeds the single block: behind the tag and the length 253 bytes remain,
    // "ABC" and 250 bytes of the fill 0xEE. In the last case the string ends at byte 11 though its
    // record ends at 6; the next record starts right behind the string, where the number is found.
    const DataCase cases[] = {
        {.name = "string longer than the blocks",
         .body = Bytes{0x6F, 0xFF, 0x7F} + bytesOf("ABC"),
         .recordCount = 1,
         .recordLength = 10,
         .text = "ABC" + std::string(250, '\xEE') + "\r\n\x1a"},
        {.name = "more records than the blocks hold",
         .body = thirtyTwoNumbers,
         .recordCount = 200,
         .recordLength = 8,
         .text = thirtyTwoLines + "\x1a"},
        {.name = "string longer than its record",
         .body = string(0x6F, "ABCDEFGH") + one,
         .recordCount = 2,
         .recordLength = 6,
         .text = "ABCDEFGH\r\n1\r\n\x1a"},
    };
    for (const DataCase& c : cases) {
        restart();
        EXPECT_EQ(convert(c.body, 1, c.recordCount, c.recordLength), c.text) << c.name;
    }
}

TEST_F(DataFile, AKeyAbortsTheConversion) {
    core::state.openFile = platform::createFile("ADDR.TEX");
    const Bytes header = fileHeader("ADDR", dataType, 1, 1, 8);
    // Eight bytes arrive of the 256 that the header announces, so the conversion has to wait for
    // the rest until the key ends it.
    peer.send(one);
    pressKey();
    EXPECT_EQ(abortCodeOf([&header] { transfer::convertDataFile(1, header.data()); }),
              core::abortTransfer);
}

}  // namespace
