// The conversion of a DOS text file to the records of a download: the input
// is the file. The handheld asks for it by name, as on the loop, and takes
// what the PC sends: a header whose block count covers exactly the body, and
// records that hold the file's text up to its end mark, line ends aside.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/program_state.h"
#include "fuzz/fuzz_world.h"
#include "program/main_loop.h"
#include "transfer/download.h"
#include "transfer/file_header.h"

namespace {

constexpr char fileName[] = "FUZZ.TXT";
constexpr std::uint8_t request[] = {'F', 'U', 'Z', 'Z', '.', 'T', 'X', 'T', '\r', '\n'};
constexpr std::size_t maxRecordText = 1024;
constexpr std::uint8_t endOfFile = 0x1A;

using Bytes = std::vector<std::uint8_t>;

void writeTestFile(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(fileName, "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        fuzzsupport::finding("the file to download cannot be written");
    }
}

// The records the file must give, read as a DOS text file is read for the
// handheld: a line ends at a line feed, at a Ctrl-Z, at the end of the file or
// once 1024 bytes (carriage returns included) are read; carriage returns are
// not kept; a line that keeps nothing and has no line feed ends the text; a
// line feed right after a cut line only ends that line. Each record is its
// length word, its text and, after odd text, a line feed when a line feed
// ended the line, else a zero. False when the file holds a NUL byte, whose
// handling this oracle leaves to the tests.
bool expectedRecords(const std::uint8_t* data, std::size_t size, Bytes& records) {
    if (std::memchr(data, 0x00, size) != nullptr) {
        return false;
    }
    std::size_t at = 0;
    bool afterCut = false;
    for (;;) {
        Bytes text;
        bool lineFeed = false;
        std::size_t read = 0;
        while (read < maxRecordText && at < size) {
            const std::uint8_t byte = data[at++];
            ++read;
            if (byte == endOfFile) {
                break;
            }
            if (byte == '\n') {
                lineFeed = true;
                break;
            }
            if (byte != '\r') {
                text.push_back(byte);
            }
        }
        const bool cut =
            read == maxRecordText && !lineFeed && (at == 0 || data[at - 1] != endOfFile);
        if (afterCut && text.empty() && lineFeed) {
            afterCut = false;
            continue;
        }
        afterCut = cut;
        if (text.empty() && !lineFeed) {
            return true;
        }
        records.push_back(static_cast<std::uint8_t>(text.size() >> 8));
        records.push_back(static_cast<std::uint8_t>(text.size()));
        records.insert(records.end(), text.begin(), text.end());
        if (text.size() % 2 == 1) {
            records.push_back(lineFeed ? '\n' : 0x00);
        }
    }
}

std::uint32_t headerBlockCount(const Bytes& sent) {
    std::uint32_t blocks = 0;
    for (int i = 0; i < 4; ++i) {
        blocks = blocks << 8 | sent[static_cast<std::size_t>(transfer::blocksOffset + i)];
    }
    return blocks;
}

// The body: the records, then, when they do not end on a block, the end mark
// and zeros up to the block's end.
Bytes expectedBody(const Bytes& records) {
    Bytes body = records;
    if (body.size() % transfer::blockSize != 0) {
        body.push_back(0xFF);
        body.push_back(0xFF);
        body.resize(
            (body.size() + transfer::blockSize - 1) / transfer::blockSize * transfer::blockSize,
            0x00);
    }
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::Input input;
    writeTestFile(data, size);

    fuzzsupport::QueuePeer peer;
    platform::PortAttachment attachment(peer);
    peer.send(request, sizeof request);
    core::state.linkMode = core::linkDownload;
    try {
        transfer::downloadFile();
    } catch (const core::Abort&) {
        fuzzsupport::finding("the download aborted");
    }
    peer.in(fuzzsupport::peerBase + 1);

    const Bytes& sent = peer.taken();
    if (sent.size() < transfer::headerSize) {
        fuzzsupport::finding("no header went out");
    }
    if (sent.size() != transfer::headerSize + headerBlockCount(sent) * transfer::blockSize) {
        fuzzsupport::finding("the header's block count does not cover the body sent");
    }
    Bytes records;
    if (expectedRecords(data, size, records) &&
        Bytes(sent.begin() + transfer::headerSize, sent.end()) != expectedBody(records)) {
        fuzzsupport::finding("the records are not the file's lines");
    }
    return 0;
}
