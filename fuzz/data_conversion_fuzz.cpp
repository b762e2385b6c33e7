// The DATA-to-text conversion of an upload: the input is the record count
// and record length of the file's header, then its body as it arrives on the
// loop, filled up to whole blocks. Every byte of those blocks and none beyond
// must be taken, whatever the body claims.
#include <cstddef>
#include <cstdint>

#include "core/program_state.h"
#include "fuzz/fuzz_world.h"
#include "loop/byte_queue.h"
#include "platform/dos_files.h"
#include "program/main_loop.h"
#include "transfer/data_conversion.h"
#include "transfer/file_header.h"

namespace {

constexpr std::size_t headerFieldsSize = 4;
// Enough blocks for records that span several, few enough to stay quick.
constexpr std::size_t maxBlocks = 16;
// What the peer sends after the file: it must stay on the loop.
constexpr std::uint8_t afterFile[] = {'N', 'E', 'X', 'T'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < headerFieldsSize) {
        return 0;
    }
    const fuzzsupport::Input input;
    std::uint8_t header[transfer::headerSize] = {};
    for (std::size_t i = 0; i < headerFieldsSize; ++i) {
        header[transfer::recordCountOffset + i] = data[i];
    }
    const std::uint8_t* body = data + headerFieldsSize;
    std::size_t bodySize = size - headerFieldsSize;
    std::size_t blocks = (bodySize + transfer::blockSize - 1) / transfer::blockSize;
    if (blocks > maxBlocks) {
        blocks = maxBlocks;
        bodySize = maxBlocks * transfer::blockSize;
    }

    fuzzsupport::QueuePeer peer;
    platform::PortAttachment attachment(peer);
    peer.send(body, bodySize);
    const std::uint8_t fill[transfer::blockSize] = {};
    peer.send(fill, blocks * transfer::blockSize - bodySize);
    peer.send(afterFile, sizeof afterFile);

    core::state.openFile = platform::createFile("DATA.TEX");
    if (core::state.openFile == platform::noFile) {
        fuzzsupport::finding("the text file cannot be created");
    }
    try {
        transfer::convertDataFile(static_cast<std::uint16_t>(blocks), header);
    } catch (const core::Abort&) {
        fuzzsupport::finding("the conversion aborted with the whole file on the loop");
    }
    // The peer hands over bytes as the queue has room, so what is left of the
    // file's end is either in the queue or still with the peer.
    std::uint8_t left[sizeof afterFile] = {};
    std::size_t count = 0;
    std::uint8_t byte = 0;
    while (count < sizeof left && loop::receiveQueue.get(byte)) {
        left[count++] = byte;
    }
    peer.in(fuzzsupport::peerBase + 1);
    while (count < sizeof left && loop::receiveQueue.get(byte)) {
        left[count++] = byte;
    }
    for (std::size_t i = 0; i < sizeof afterFile; ++i) {
        if (count != sizeof afterFile || left[i] != afterFile[i]) {
            fuzzsupport::finding("the conversion did not take exactly the file's blocks");
        }
    }
    return 0;
}
