#include "transfer/download.h"

#include <cstring>

#include "console/console_driver.h"
#include "core/link_mode.h"
#include "core/program_state.h"
#include "loop/blocking_transfer.h"
#include "loop/loop_device.h"
#include "platform/dos_files.h"
#include "transfer/command_typing.h"
#include "transfer/file_header.h"
#include "transfer/transfer_progress.h"
#include "transfer/upload.h"

namespace transfer {

namespace {

constexpr int nameSize = 81;  // "%80s"
constexpr int maxLineBytes = 1024;
// The most blocks a header's count can say: the PC reads only its low 16 bits.
constexpr std::int64_t maxBlockCount = 0xFFFF;

constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t endOfFile = 0x1A;
constexpr std::uint8_t nul = 0x00;
constexpr std::uint8_t endMark[] = {0xFF, 0xFF};

bool idle() {
    return core::state.linkMode == core::linkIdleLocal ||
           core::state.linkMode == core::linkRemoteWaiting;
}

void finish() {
    core::linkServiceDone(loop::device.remote != 0);
}

// Printable ASCII is upper-cased; anything else ends the name.
void upperCaseName(char* name) {
    for (char* c = name; *c != '\0'; ++c) {
        if (*c < 0x20 || *c > 0x7E) {
            *c = '\0';
            return;
        }
        if (*c >= 'a' && *c <= 'z') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
}

bool sendsRaw(const char* name) {
    const char* base = name;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') {
            base = c + 1;
        }
    }
    const char* dot = std::strchr(base, '.');
    return dot != nullptr && isRawDownloadExtension(dot + 1);
}

void putHandheldName(std::uint8_t* header, const char* handheldName) {
    std::memset(header, ' ', nameLength);
    const std::size_t length = std::strlen(handheldName);
    std::memcpy(header, handheldName, length < nameLength ? length : nameLength);
}

void queue(const std::uint8_t* bytes, int count) {
    loop::writeBytes(bytes, static_cast<std::int16_t>(count));
    addProgress(count);
}

// A file the handheld's header cannot describe, refused before any of it is
// queued.
void refuseTooLarge(const char* name) {
    endProgress(Outcome::failed);
    console::driver->message(1, "ERROR: file %s is too large for the ORVIX", name);
    sendNotFoundHeader();
}

// The open DOS file, read byte by byte through one block-sized buffer. The
// loop and the keyboard are served between blocks, so that a long file
// never stalls the loop and a key still aborts.
class FileBytes {
  public:
    explicit FileBytes(platform::FileHandle handle) : file(handle) {}

    // False at the end of the file; a read error counts as the end.
    bool next(std::uint8_t& byte) {
        if (position == count) {
            wait.pass();
            count = platform::readFile(file, buffer, blockSize);
            position = 0;
            if (count <= 0) {
                count = 0;
                return false;
            }
        }
        byte = buffer[position++];
        return true;
    }

  private:
    platform::FileHandle file;
    loop::TransferWait wait;
    std::uint8_t buffer[blockSize] = {};
    int count = 0;
    int position = 0;
};

// A record of the handheld's TEXT body: the length word, the text and room
// for the fill byte.
struct TextRecord {
    std::uint8_t bytes[2 + maxLineBytes + 1];
    int length = 0;
    bool endedByLineFeed = false;

    std::uint8_t* text() { return bytes + 2; }
    int size() const { return 2 + length + (length & 1); }
};

// The lines of the open DOS file, from its current position, as records.
class TextLines {
  public:
    explicit TextLines(platform::FileHandle handle) : file(handle) {}

    // Reads the next line into `record`; false when no byte was kept for it,
    // which ends the text. A line feed right after a line cut at its byte
    // limit ends that line and makes no record of its own.
    bool next(TextRecord& record) {
        bool lineEndOfCut = false;
        do {
            lineEndOfCut = cut;
            readLine(record);
        } while (lineEndOfCut && record.length == 0 && record.endedByLineFeed);
        return record.length > 0 || record.endedByLineFeed;
    }

  private:
    // A NUL ends the record's text; the rest of its line is read and
    // skipped.
    void readLine(TextRecord& record) {
        record.length = 0;
        record.endedByLineFeed = false;
        cut = false;
        bool textEnded = false;
        for (int read = 0; read < maxLineBytes; ++read) {
            std::uint8_t byte = 0;
            if (!file.next(byte) || byte == endOfFile) {
                return;
            }
            if (byte == lineFeed) {
                record.endedByLineFeed = true;
                return;
            }
            textEnded = textEnded || byte == nul;
            if (!textEnded && byte != carriageReturn) {
                record.text()[record.length++] = byte;
            }
        }
        cut = true;
    }

    FileBytes file;
    bool cut = false;
};

void downloadRaw(char* name, platform::NameScope scope) {
    // The blocks that the bytes after the header fill, the last one perhaps in part.
    const std::int64_t blocksInFile =
        (dosFileSize(name, scope) - headerSize + blockSize - 1) / blockSize;
    if (blocksInFile > maxBlockCount) {
        refuseTooLarge(name);
        return;
    }
    std::uint8_t header[headerSize];
    const int got = platform::readFile(core::state.openFile, header, headerSize);
    bool accepted = got == headerSize && header[markerOffset] == markerHigh &&
                    header[markerOffset + 1] == markerLow;
    if (accepted && headerBlocks(header) == 0) {
        header[blocksLowOffset] = static_cast<std::uint8_t>(blocksInFile >> 8);
        header[blocksLowOffset + 1] = static_cast<std::uint8_t>(blocksInFile);
    }
    accepted = accepted && headerBlocks(header) == blocksInFile;
    if (!accepted) {
        endProgress(Outcome::failed);
        console::driver->message(1, "ERROR: file %s was not an ORVIX file", name);
        sendNotFoundHeader();
        return;
    }

    const char* handheldName = makeHandheldName(name);
    putHandheldName(header, handheldName);
    const int blocks = headerBlocks(header);
    setProgressTotal(headerSize + blocks * blockSize);
    queue(header, headerSize);
    if (core::state.linkMode != core::linkDownloadBuiltIn) {
        console::driver->message(0, "Downloading %s file %s: %d records. (Any key aborts)",
                                 fileTypeName(headerType(header)), handheldName, blocks);
    }
    std::uint8_t data[blockSize];
    for (int block = 0; block < blocks; ++block) {
        const int read = platform::readFile(core::state.openFile, data, blockSize);
        // Past the end of the file the block is filled with zeros.
        const int kept = read < 0 ? 0 : read;
        std::memset(data + kept, 0, static_cast<std::size_t>(blockSize - kept));
        queue(data, blockSize);
    }
    console::showKeyboardActive();
}

void downloadText(char* name) {
    char dosName[nameSize];
    std::strcpy(dosName, name);
    const char* handheldName = makeHandheldName(name);
    console::driver->message(0, "Converting/downloading TEXT file %s. (Any key aborts)",
                             handheldName);
    TextRecord record;
    std::int64_t total = 0;
    {
        TextLines lines(core::state.openFile);
        while (lines.next(record)) {
            total += record.size();
            if (total > maxBlockCount * blockSize) {
                refuseTooLarge(dosName);
                return;
            }
        }
    }
    platform::seekFile(core::state.openFile, 0, platform::SeekOrigin::start);

    std::uint8_t header[headerSize] = {};
    putHandheldName(header, handheldName);
    header[typeOffset] = textType >> 8;
    header[typeOffset + 1] = textType & 0xFF;
    const std::uint32_t blocks = static_cast<std::uint32_t>(total + blockSize - 1) / blockSize;
    for (int i = 0; i < 4; ++i) {
        header[blocksOffset + i] = static_cast<std::uint8_t>(blocks >> (8 * (3 - i)));
    }
    header[markerOffset] = markerHigh;
    header[markerOffset + 1] = markerLow;
    setProgressTotal(headerSize + static_cast<std::int32_t>(blocks) * blockSize);
    queue(header, headerSize);

    std::int32_t sent = 0;
    TextLines lines(core::state.openFile);
    while (lines.next(record)) {
        record.bytes[0] = static_cast<std::uint8_t>(record.length >> 8);
        record.bytes[1] = static_cast<std::uint8_t>(record.length);
        if (record.length & 1) {
            record.text()[record.length] = record.endedByLineFeed ? lineFeed : 0x00;
        }
        queue(record.bytes, record.size());
        sent += record.size();
    }
    const int lastBlockUsed = static_cast<int>(sent % blockSize);
    if (lastBlockUsed != 0) {
        queue(endMark, sizeof endMark);
        sendFillBytes(blockSize - static_cast<int>(sizeof endMark) - lastBlockUsed);
    }
    console::showKeyboardActive();
}

}  // namespace

std::int64_t dosFileSize(const char* name, platform::NameScope scope) {
    return platform::findFileSize(name, scope);
}

void downloadFile() {
    char name[nameSize] = "";
    if (idle()) {
        console::driver->prompt("Download which file to ORVIX? ", "%80s", name);
        if (name[0] == '\0') {
            console::driver->message(0, "%s", "");
            return;
        }
    } else {
        receiveLine(name);
    }
    upperCaseName(name);
    beginProgress(Direction::download, name);
    // A name the user typed has its host meaning; one the handheld sent
    // stays in the working directory.
    const platform::NameScope scope =
        idle() ? platform::NameScope::host : platform::NameScope::workingDirectory;

    const platform::FileHandle file = platform::openFileForReading(name, scope);
    const BuiltInFile* builtIn = nullptr;
    if (file != platform::noFile) {
        takeOpenFile(file);
    } else {
        builtIn = builtInFiles->findBuiltInFile(name);
        if (builtIn == nullptr) {
            endProgress(Outcome::failed);
            if (core::state.linkMode == core::linkDownload) {
                sendNotFoundHeader();
                finish();
            } else {
                console::driver->message(0, "Couldn't read file %s", name);
            }
            return;
        }
    }
    if (idle()) {
        typeCommand("%scopy:%d%s\r", "");
    }
    if (builtIn != nullptr) {
        setProgressTotal(headerSize + headerBlocks(builtIn->bytes) * blockSize);
        builtInFiles->sendBuiltInFile(*builtIn);
        endProgress(Outcome::completed);
        console::showKeyboardActive();
        finish();
        return;
    }

    if (sendsRaw(name)) {
        downloadRaw(name, scope);
    } else {
        downloadText(name);
    }
    platform::closeFile(core::state.openFile);
    core::state.openFile = platform::noFile;
    finish();
    endProgress(Outcome::completed);
}

}  // namespace transfer
