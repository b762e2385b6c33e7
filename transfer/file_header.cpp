/*
 * Turns handheld headers into DOS names and DOS paths into handheld names, and puts fixed bytes on
 * the loop. One table pairs type codes with words, which serve as text for messages and, cut to
 * three letters, as DOS extensions. The functions keep no state of their own and work on the
 * caller's buffers; sendFillBytes also reports what it sends to the shared progress record.
 */
#include "transfer/file_header.h"

#include <cstring>

#include "loop/blocking_transfer.h"
#include "transfer/transfer_progress.h"

namespace transfer {

namespace {

struct FileType {
    std::uint16_t code;
    const char* name;
};

// The first three letters of a name become the DOS extension, so they have to agree with
// rawDownloadExtensions: SDATA gives SDA there, BASIC gives BAS.
constexpr FileType fileTypeTable[] = {
    {0x0001, "TEXT"}, {0xE0D0, "SDATA"}, {0xE0F0, "DATA"},  {0xE204, "BIN"}, {0xE208, "LEX"},
    {0xE20C, "KEY"},  {0xE214, "BASIC"}, {0xE218, "FORTH"}, {0xE21C, "ROM"}, {0xE220, "APPT"},
};

constexpr const char* unknownTypeName = "unknown";

// "TEX" is missing on purpose: converted text goes back as a TEXT file.
constexpr const char* rawDownloadExtensions[] = {"BAS", "LEX", "SDA", "DAT", "BIN",
                                                 "FOR", "KEY", "ROM", "APP", "UNK"};

// A complete header: the name padded to ten bytes, the TEXT type, a block count of zero and the
// marker at offset 26, so no body follows it.
constexpr std::uint8_t notFoundHeader[headerSize] = {
    'N', 'O', 'T', 'F', 'O', 'U', 'N', 'D', ' ', ' ', 0x00, 0x01, 0, 0, 0, 0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0x80, 0x01, 0, 0, 0, 0,
};

constexpr int uploadNameLength = 8;
constexpr char safeCharacter = '_';
constexpr int extensionLength = 3;

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char upperCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// '/' separates too: the host's own paths use it.
bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// A header name names a file of the working directory, whatever it holds:
// separators, drive colons and control characters (NUL among them, which
// would cut off the extension) become '_'. Other bytes pass as they are.
char safeNameCharacter(char c) {
    // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed, and
    // would count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    const bool control = byte < 0x20 || byte == 0x7F;
    return control || isSeparator(c) || c == ':' ? safeCharacter : c;
}

}  // namespace

const char* fileTypeName(std::uint16_t type) {
    for (const FileType& entry : fileTypeTable) {
        if (entry.code == type) {
            return entry.name;
        }
    }
    return unknownTypeName;
}

std::uint16_t headerType(const std::uint8_t* header) {
    return static_cast<std::uint16_t>(header[typeOffset] << 8 | header[typeOffset + 1]);
}

std::uint16_t headerBlocks(const std::uint8_t* header) {
    return static_cast<std::uint16_t>(header[blocksLowOffset] << 8 | header[blocksLowOffset + 1]);
}

// Takes up to eight of the ten name bytes, stopping at the first space. "NOTES" with type 0xE214
// becomes "NOTES.BAS"; the longest result is 8 + 1 + 3 characters and the terminator, 13 bytes.
void dosNameForUpload(const std::uint8_t* header, int convertData, char* dosName) {
    int length = 0;
    while (length < uploadNameLength && header[length] != ' ') {
        dosName[length] = safeNameCharacter(static_cast<char>(header[length]));
        ++length;
    }
    dosName[length++] = '.';
    const std::uint16_t type = headerType(header);
    const char* extension = convertData && type == dataType ? "TEX" : fileTypeName(type);
    for (int i = 0; i < extensionLength && extension[i] != '\0'; ++i) {
        dosName[length++] = extension[i];
    }
    dosName[length] = '\0';
}

// Narrows the start past the drive and the directories, then cuts the last extension and cleans
// what is left: "C:\work\my-file.txt" becomes "MYXFILE".
char* makeHandheldName(char* path) {
    char* start = path;
    if (char* colon = std::strrchr(start, ':')) {
        start = colon + 1;
    }
    for (char* c = start; *c != '\0'; ++c) {
        if (isSeparator(*c)) {
            start = c + 1;
        }
    }
    // Searched from the start of the name, so a dot in a directory is not taken for the
    // extension's.
    if (char* dot = std::strrchr(start, '.')) {
        *dot = '\0';
    }
    for (char* c = start; *c != '\0'; ++c) {
        *c = isLetter(*c) || isDigit(*c) ? upperCase(*c) : 'X';
    }
    if (*start == '\0') {
        // The terminator may be the buffer's last byte; the separator or colon
        // before it leaves room for "X".
        if (start > path) {
            --start;
        }
        start[0] = 'X';
        start[1] = '\0';
    } else if (!isLetter(*start)) {
        *start = 'X';
    }
    return start;
}

bool isRawDownloadExtension(const char* extension) {
    for (const char* word : rawDownloadExtensions) {
        if (std::strcmp(word, extension) == 0) {
            return true;
        }
    }
    return false;
}

void sendNotFoundHeader() {
    loop::writeBytes(notFoundHeader, headerSize);
}

// Sends in pieces of at most one block: 600 goes as 256, 256 and 88. A count of zero or less sends
// nothing.
void sendFillBytes(int count) {
    static constexpr std::uint8_t zeros[blockSize] = {};
    while (count > 0) {
        const int piece = count < blockSize ? count : blockSize;
        loop::writeBytes(zeros, static_cast<std::int16_t>(piece));
        addProgress(piece);
        count -= piece;
    }
}

}  // namespace transfer
