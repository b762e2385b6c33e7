#include "transfer/command_typing.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/program_state.h"
#include "loop/blocking_transfer.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"

namespace transfer {

namespace {

constexpr int commandSize = 61;  // at most 60 characters, carriage return included
// A command whose length, carriage return included, is a multiple of this is
// typed after one space.
constexpr int keyPieceLength = 15;
constexpr int lastLinePosition = lineBufferSize - 1;

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t lineFeed = 0x0A;

bool isPrintable(char c) {
    return c >= 0x20 && c <= 0x7E;
}

// The command text; one that does not fit keeps its carriage return at the end.
int formatCommand(char* text, const char* format, const char* argument) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The callers' two fixed formats take exactly these three values.
    const int wanted = std::snprintf(text, commandSize, format, argument, loop::device.ownAddress,
                                     core::settings.loopSuffix);
#pragma GCC diagnostic pop
    if (wanted < 0) {
        text[0] = '\0';
        return 0;
    }
    if (wanted < commandSize) {
        return wanted;
    }
    text[commandSize - 2] = static_cast<char>(carriageReturn);
    return commandSize - 1;
}

}  // namespace

void typeCommand(const char* format, const char* argument) {
    const loop::TransferScope typing;
    loop::port.serviceRequest = 1;
    char text[commandSize];
    const int length = formatCommand(text, format, argument);
    if (length % keyPieceLength == 0) {
        const std::uint8_t space = ' ';
        loop::writeBytes(&space, 1);
    }
    loop::writeBytes(reinterpret_cast<const std::uint8_t*>(text),
                     static_cast<std::int16_t>(length));
    loop::port.serviceRequest = 1;
    // What the handheld showed so far is not the echo of this command.
    loop::receiveQueue.reset();
    while (!loop::sendQueue.isEmpty()) {
        loop::abortOnKey();
        loop::servicePoll();
    }
    loop::port.serviceRequest = 0;
    std::uint8_t byte = 0;
    do {
        loop::readBytes(&byte, 1);
    } while (byte != lineFeed);
}

void receiveLine(char* buffer) {
    int position = 0;
    for (;;) {
        std::uint8_t byte = 0;
        loop::readBytes(&byte, 1);
        if (position == lastLinePosition) {
            core::abortToMainLoop(core::abortTransfer);
        }
        buffer[position] = static_cast<char>(byte);
        if (byte == lineFeed) {
            break;
        }
        ++position;
    }
    for (; position >= 0 && !isPrintable(buffer[position]); --position) {
        buffer[position] = '\0';
    }
}

}  // namespace transfer
