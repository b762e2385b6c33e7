/*
 * Reads a DATA body item by item from the loop and writes it to the open file as text lines,
 * without holding a whole record in memory. convertDataFile walks the records, takes tags and
 * items through Body and hands each eight-byte number to formatDataNumber. Two counters run side
 * by side: remaining in Body covers the whole file, bytesLeft the current record. The former goes
 * along with each call to writeOrAbort and writeLineEnd, since a failed write has to drain exactly
 * that much from the loop.
 */
#include "transfer/data_conversion.h"

#include <cstring>

#include "core/program_state.h"
#include "loop/blocking_transfer.h"
#include "transfer/file_header.h"
#include "transfer/transfer_progress.h"
#include "transfer/upload.h"

namespace transfer {

namespace {

// Item tags.
constexpr std::uint8_t endOfData = 0xFF;
constexpr std::uint8_t endOfRecord = 0xEF;
constexpr std::uint8_t stringOnNewLine = 0xDF;
constexpr std::uint8_t stringEndingLine = 0x6F;
constexpr std::uint8_t stringPart = 0xCF;
constexpr std::uint8_t stringPartToo = 0x7F;

constexpr int numberSize = 8;
// No item starts in the last bytes of a record.
constexpr std::uint16_t smallestItemRoom = 4;
constexpr std::uint8_t specialExponent = 0xF;
constexpr int mantissaDigits = 12;
// Numbers of up to this many significant digits may be shown in fixed form.
constexpr int fixedFormDigits = 10;
constexpr int negativeExponentFrom = 500;
constexpr int exponentModulus = 1000;

int highHalf(std::uint8_t byte) {
    return byte >> 4;
}

int lowHalf(std::uint8_t byte) {
    return byte & 0x0F;
}

// Bytes left in a record never go below zero: an item that claims more than
// its record holds ends the record.
std::uint16_t lessOrZero(std::uint16_t left, std::uint32_t used) {
    return used >= left ? 0 : static_cast<std::uint16_t>(left - used);
}

// The body as it arrives: reads never go past the file's blocks, so a damaged
// body cannot swallow what the loop sends after the file.
struct Body {
    std::int32_t remaining;
    bool exhausted = false;

    // Takes up to `count` bytes; false when the file ended first.
    bool take(std::uint8_t* buffer, std::int32_t count) {
        // A short read still takes what there is: with 3 bytes remaining and 7 asked for, 3 are
        // read and counted, and exhausted stays set from then on.
        if (count > remaining) {
            count = remaining;
            exhausted = true;
        }
        if (count > 0) {
            loop::readBytes(buffer, static_cast<std::int16_t>(count));
            remaining -= count;
            addProgress(count);
        }
        return !exhausted;
    }

    void discard(std::int32_t count) {
        if (count > remaining) {
            count = remaining;
            exhausted = true;
        }
        loop::drainBytes(count);
        remaining -= count;
        addProgress(count);
    }

    // take and discard lower remaining before any write follows, so a failed write drains only
    // bytes not yet read.
    void write(const void* bytes, int count) const { writeOrAbort(bytes, count, remaining); }
    void endLine() const { writeLineEnd(remaining); }

    // Characters are read and written one at a time, as they arrive.
    void copyCharacters(std::uint32_t count) {
        std::uint8_t character = 0;
        for (std::uint32_t i = 0; i < count && take(&character, 1); ++i) {
            write(&character, 1);
        }
    }
};

std::uint16_t littleEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

void convertDataFile(std::uint16_t blocks, const std::uint8_t* header) {
    Body body{blocks * blockSize};
    const std::uint16_t recordLength = littleEndian(header + recordLengthOffset);
    std::uint16_t recordsLeft = littleEndian(header + recordCountOffset);
    std::uint16_t bytesLeft = recordLength;
    bool lineOpen = false;

    auto closeLine = [&] {
        if (lineOpen) {
            lineOpen = false;
            body.endLine();
        }
    };

    while (recordsLeft != 0) {
        std::uint8_t tag = 0;
        if (!body.take(&tag, 1)) {
            break;
        }
        bytesLeft = lessOrZero(bytesLeft, 1);
        std::uint8_t bytes[numberSize];
        switch (tag) {
            case endOfData:
                // One record and no bytes left make the common step below count down to 0, which
                // ends the loop; the discard after it removes the rest of the body.
                recordsLeft = 1;
                bytesLeft = 0;
                break;
            case endOfRecord:
                body.discard(bytesLeft);
                bytesLeft = 0;
                break;
            case stringOnNewLine:
            case stringEndingLine: {
                // Only stringOnNewLine closes a line left open; with the other tag the text is
                // appended to that line. Both end the line themselves, so lineOpen is cleared
                // directly.
                if (tag == stringOnNewLine) {
                    closeLine();
                }
                lineOpen = false;
                if (!body.take(bytes, 2)) {
                    break;
                }
                const std::uint16_t length = littleEndian(bytes);
                bytesLeft = lessOrZero(bytesLeft, length + 2u);
                body.copyCharacters(length);
                body.endLine();
                break;
            }
            case stringPart:
            case stringPartToo:
                // This text runs to the end of the record, and its line stays open for the next
                // one. The two length bytes are read but not used: in a 256-byte record holding
                // nothing else, the tag and these two leave 253 characters.
                lineOpen = true;
                if (body.take(bytes, 2)) {
                    body.copyCharacters(lessOrZero(bytesLeft, 2));
                }
                bytesLeft = 0;
                break;
            default:
                closeLine();
                // A number has no tag of its own: its first byte holds two decimal digits of the
                // exponent, so a half above 9 fits neither case. The other seven bytes are still
                // taken, which keeps both counters in step.
                if (highHalf(tag) > 9 || lowHalf(tag) > 9) {
                    constexpr char badRecord[] = "Bad record";
                    body.write(badRecord, sizeof badRecord - 1);
                    body.endLine();
                }
                bytes[0] = tag;
                if (body.take(bytes + 1, numberSize - 1)) {
                    formatDataNumber(bytes, body.remaining);
                }
                bytesLeft = lessOrZero(bytesLeft, numberSize - 1);
                break;
        }
        if (body.exhausted) {
            break;
        }
        // A remainder of up to 3 bytes is dropped, so that the next tag read is the first byte of
        // the next record.
        if (bytesLeft < smallestItemRoom) {
            body.discard(bytesLeft);
            bytesLeft = recordLength;
            --recordsLeft;
        }
    }
    body.discard(body.remaining);
    endTextFile();
}

void formatDataNumber(const std::uint8_t* number, std::int32_t remaining) {
    const std::uint8_t b0 = number[0];
    const std::uint8_t b1 = number[1];
    // The high half of the second byte is the hundreds digit of the exponent; 15 there marks a
    // special value.
    if (highHalf(b1) == specialExponent) {
        const char* special = b0 != 0 ? "NaN" : lowHalf(b1) == 0 ? "Inf" : "-Inf";
        writeOrAbort(special, static_cast<int>(std::strlen(special)), remaining);
        writeLineEnd(remaining);
        return;
    }

    // d[1] to d[12]: the leading digit is in the high half of the last byte.
    char d[mantissaDigits + 1];
    // Ends as the position of the last digit that is not 0, which drops trailing zeros. Starting
    // at 1 leaves a zero mantissa one digit to show.
    int s = 1;
    for (int i = 1; i <= mantissaDigits; ++i) {
        const std::uint8_t byte = number[numberSize - 1 - (i - 1) / 2];
        const int value = i % 2 == 1 ? highHalf(byte) : lowHalf(byte);
        d[i] = static_cast<char>('0' + value);
        if (d[i] != '0') {
            s = i;
        }
    }

    // Exponents are stored modulo 1000: 003 means 3, while 997 is not below 500 and becomes -3.
    int e = highHalf(b1) * 100 + highHalf(b0) * 10 + lowHalf(b0);
    const char* exponentPrefix = "E";
    if (e >= negativeExponentFrom) {
        exponentPrefix = "E-";
        e -= exponentModulus;
    }

    // At most 19 characters: sign, 13 of mantissa, "E-", three digits.
    char line[32];
    int length = 0;
    auto put = [&](char c) { line[length++] = c; };
    auto putDigits = [&](int from, int to) {
        for (int i = from; i <= to; ++i) {
            put(d[i]);
        }
    };

    if (lowHalf(b1) != 0) {
        put('-');
    }
    if (s > fixedFormDigits) {
        put(d[1]);
        put('.');
        putDigits(2, s);
    } else if (e >= 0 && e <= 9) {
        // With e = 2, the single digit 5 gives 500, since positions past s hold zeros, and 12345
        // gives 123.45. Clearing e keeps the exponent from being written.
        putDigits(1, e + 1);
        if (s > e + 1) {
            put('.');
            putDigits(e + 2, s);
        }
        e = 0;
    } else if (e < 0 && s - e <= fixedFormDigits) {
        // Digits 25 with e = -3 need 2 + 3 = 5 places, so two zeros follow the point: 0.0025.
        put('0');
        put('.');
        for (int zeros = -e - 1; zeros > 0; --zeros) {
            put('0');
        }
        putDigits(1, s);
        e = 0;
    } else {
        // The point is written even after a single digit: 1 with e = 12 becomes 1.E12.
        put(d[1]);
        put('.');
        putDigits(2, s);
    }
    if (e != 0) {
        for (const char* c = exponentPrefix; *c != '\0'; ++c) {
            put(*c);
        }
        char digits[4];
        int count = 0;
        for (int magnitude = e < 0 ? -e : e; magnitude > 0; magnitude /= 10) {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
        }
        while (count > 0) {
            put(digits[--count]);
        }
    }
    writeOrAbort(line, length, remaining);
    writeLineEnd(remaining);
}

}  // namespace transfer
