#include "frontend/headless_frontend.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "machine/devices.h"

namespace frontend {

namespace {

constexpr int readChunk = 64;
// As long as a terminal front end waits for the rest of a key sequence.
constexpr std::uint32_t escapeDelay_ms = 25;

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t lineFeed = 0x0A;

std::uint32_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

HeadlessFrontend::HeadlessFrontend(bool mirror) : mirrorOutput(mirror) {}

HeadlessFrontend::HeadlessFrontend(bool mirror, int handle)
    : mirrorOutput(mirror), typedFromHandle(handle >= 0), keyHandle(handle) {}

void HeadlessFrontend::press(machine::Devices& devices, const machine::HostKey* keys, int count) {
    for (int i = 0; i < count; ++i) {
        devices.keyboard.press(keys[i]);
    }
}

void HeadlessFrontend::pollInput(machine::Devices& devices) {
    machine::Keyboard& keyboard = devices.keyboard;
    keyboardFilled = &keyboard;
    machine::HostKey keys[KeySequences::maxKeys];
    if (sequences.holding() && (keyHandle < 0 || now_ms() - lastByte_ms >= escapeDelay_ms)) {
        press(devices, keys, sequences.flush(keys));
    }
    if (keyHandle < 0) {
        return;
    }
    while (takesInput()) {
        pollfd ready{keyHandle, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) {
            return;
        }
        std::uint8_t bytes[readChunk];
        const int room = keyboard.room() / KeySequences::maxKeys;
        const int want = room < readChunk ? room : readChunk;
        const ssize_t got = read(keyHandle, bytes, static_cast<size_t>(want));
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        if (got <= 0) {
            keyHandle = -1;
            hostInputEnded = true;
            press(devices, keys, sequences.flush(keys));
            return;
        }
        lastByte_ms = now_ms();
        for (ssize_t i = 0; i < got; ++i) {
            press(devices, keys, sequences.feed(bytes[i], keys));
        }
    }
}

int HeadlessFrontend::inputHandle() const {
    return keyHandle;
}

// Only what the keyboard can hold, so that no byte of the input is lost: a
// byte gives at most one key beyond those it releases.
bool HeadlessFrontend::takesInput() const {
    return keyboardFilled == nullptr || keyboardFilled->room() > KeySequences::maxKeys;
}

int HeadlessFrontend::nextLook_ms() const {
    if (!sequences.holding()) {
        return -1;
    }
    const std::uint32_t waited = now_ms() - lastByte_ms;
    return waited >= escapeDelay_ms ? 0 : static_cast<int>(escapeDelay_ms - waited);
}

void HeadlessFrontend::keysExhausted() {
    if (!hostInputEnded) {
        Frontend::keysExhausted();
    }
}

bool HeadlessFrontend::inputEnded() const {
    return hostInputEnded && !sequences.holding();
}

void HeadlessFrontend::mirror(std::uint8_t byte) {
    std::fputc(byte, stdout);
    unflushed = true;
    lineOpen = byte != lineFeed;
}

void HeadlessFrontend::endLine() {
    carriageReturnHeld = false;
    if (lineEndHeld || lineOpen) {
        lineEndHeld = false;
        mirror(lineFeed);
    }
}

// Placed text that is not the message shown: a prompt and its answer. It goes
// on where the output stood, as on the BIOS screen, where the console's move
// to its dialogue line does not reach the output.
void HeadlessFrontend::releasePlaced() {
    if (!placedHeld) {
        return;
    }
    placedHeld = false;
    lineEndHeld = false;
    carriageReturnHeld = false;
    for (int i = 0; i < placedLength; ++i) {
        mirror(static_cast<std::uint8_t>(placedText[i]));
    }
    placedLength = 0;
}

void HeadlessFrontend::takePlaced(std::uint8_t byte) {
    if (byte == carriageReturn) {
        return;
    }
    if (placedHeld && placedLength == placedSize) {
        releasePlaced();
    }
    if (placedHeld) {
        placedText[placedLength++] = static_cast<char>(byte);
    } else {
        mirror(byte);
    }
}

void HeadlessFrontend::consoleOutput(std::uint8_t byte, machine::ShownAs shown) {
    if (!mirrorOutput || shown == machine::ShownAs::sequence) {
        return;
    }
    const bool placed = shown == machine::ShownAs::placedText;
    if (placed != placing) {
        placing = placed;
        if (placed) {
            // Held until it is known whether it is the message shown.
            placedHeld = true;
            placedLength = 0;
        } else {
            releasePlaced();
            endLine();
            afterPlaced = true;
        }
    }
    if (placing) {
        takePlaced(byte);
        return;
    }
    // DOS output ends its lines with CR LF, and a handheld's CR LF becomes
    // CR CR LF; a reader of the mirror wants LF. A lone CR starts the line
    // over: what follows it is a line of its own.
    if (byte == carriageReturn) {
        carriageReturnHeld = true;
        return;
    }
    if (byte == lineFeed) {
        carriageReturnHeld = false;
        // A line end waits for what follows: the dialogue line may take its
        // place. After a dialogue line the output starts afresh; the
        // console's next line end there would only add an empty line.
        if (!afterPlaced || lineOpen || lineEndHeld) {
            if (lineEndHeld) {
                mirror(lineFeed);
            }
            lineEndHeld = true;
        }
        return;
    }
    afterPlaced = false;
    if (carriageReturnHeld || lineEndHeld) {
        endLine();
    }
    mirror(byte);
}

bool HeadlessFrontend::placedIs(const char* text) const {
    int length = placedLength;
    if (length > 0 && placedText[length - 1] == static_cast<char>(lineFeed)) {
        --length;
    }
    return static_cast<int>(std::strlen(text)) == length &&
           std::memcmp(text, placedText, static_cast<std::size_t>(length)) == 0;
}

void HeadlessFrontend::messageShown(const char* text) {
    if (!mirrorOutput || text[0] == '\0') {
        return;
    }
    // The terminal-type screen placed the message in its output.
    if (placedHeld && placedIs(text)) {
        placedHeld = false;
        placedLength = 0;
    }
    releasePlaced();
    endLine();
    std::fputs(text, stdout);
    mirror(lineFeed);
}

void HeadlessFrontend::progressLine(const char* text) {
    if (progressStream != nullptr) {
        std::fprintf(progressStream, "%s\n", text);
        std::fflush(progressStream);
    }
}

void HeadlessFrontend::present(machine::Devices&, const char*) {
    if (mirrorOutput) {
        releasePlaced();
        std::fflush(stdout);
        unflushed = false;
    }
}

bool HeadlessFrontend::outdated(machine::Devices&, const char*) {
    return unflushed || placedHeld;
}

void HeadlessFrontend::suspend() {
    if (mirrorOutput) {
        releasePlaced();
        std::fflush(stdout);
    }
}

void HeadlessFrontend::resume(machine::Devices&, const char*) {}

void HeadlessFrontend::finish(machine::Devices& devices) {
    if (mirrorOutput) {
        releasePlaced();
        endLine();
    }
    present(devices, "");
}

}  // namespace frontend
