#include "frontend/headless_frontend.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "machine/devices.h"

namespace frontend {

namespace {
constexpr int readChunk = 64;
}

HeadlessFrontend::HeadlessFrontend(bool mirror) : mirrorOutput(mirror) {}

HeadlessFrontend::HeadlessFrontend(bool mirror, int handle)
    : mirrorOutput(mirror), keyHandle(handle) {}

void HeadlessFrontend::pollInput(machine::Devices& devices) {
    if (keyHandle < 0) {
        return;
    }
    machine::Keyboard& keyboard = devices.keyboard;
    // Only what the keyboard can hold, so that no byte of the input is lost.
    while (keyboard.room() > 0) {
        pollfd ready{keyHandle, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) {
            return;
        }
        std::uint8_t bytes[readChunk];
        const int want = keyboard.room() < readChunk ? keyboard.room() : readChunk;
        const ssize_t got = read(keyHandle, bytes, static_cast<size_t>(want));
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        if (got <= 0) {
            keyHandle = -1;
            hostInputEnded = true;
            return;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const std::uint8_t byte = bytes[i];
            // A text line ends with Enter, whether it ends in LF or CR LF.
            const bool lineFeed = byte == '\n';
            if (!(lineFeed && lastWasCarriageReturn)) {
                keyboard.press(machine::HostKey{machine::HostKey::character,
                                                lineFeed ? std::uint8_t{'\r'} : byte});
            }
            lastWasCarriageReturn = byte == '\r';
        }
    }
}

int HeadlessFrontend::inputHandle() const {
    return keyHandle;
}

void HeadlessFrontend::keysExhausted() {
    if (!hostInputEnded) {
        Frontend::keysExhausted();
    }
}

void HeadlessFrontend::consoleOutput(std::uint8_t byte) {
    if (mirrorOutput) {
        std::fputc(byte, stdout);
    }
}

void HeadlessFrontend::present(machine::Devices&, const char*) {
    if (mirrorOutput) {
        std::fflush(stdout);
    }
}

void HeadlessFrontend::suspend() {
    if (mirrorOutput) {
        std::fflush(stdout);
    }
}

void HeadlessFrontend::resume(machine::Devices&, const char*) {}

void HeadlessFrontend::finish(machine::Devices& devices) {
    present(devices, "");
}

}  // namespace frontend
