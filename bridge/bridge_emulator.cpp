/*
 * Sits between a pseudo-terminal, whose far end the PC opens, and a loop link, passing frames one
 * at a time. Each call of step() first takes the PC's bytes, which fromPc() decodes into bridge
 * commands or answers, then offers the PC a frame from the loop through toPc(). The flag
 * awaitingAnswer ties the two halves together: toPc() sets it, and no further frame is taken from
 * the loop until an answer or a new start from the PC clears it. A master of -1 marks a closed
 * line, for which step() does nothing.
 */
#include "bridge/bridge_emulator.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "wire/serial_link.h"

namespace bridge {

namespace {

namespace codes = wire::bridge;

// Frames taken from the loop in one step while the PC owes no answer (the
// identify frames the bridge passes on itself).
constexpr int framesPerStep = 64;

bool isBridgeCommand(wire::Frame frame) {
    return frame == codes::startCommand || frame == codes::passIdentifyCommand ||
           frame == codes::disconnectCommand;
}

}  // namespace

BridgeEmulator::BridgeEmulator(wire::LoopLink& loopLink, const Settings& chosen)
    : loop(loopLink), settings(chosen) {
    // The settings carry only a pointer, so the name is copied and the pointer turned to the copy;
    // the caller's string may go away afterwards. This comes before openLine(), which makes the
    // link from linkName.
    std::snprintf(linkName, sizeof linkName, "%s", chosen.linkPath);
    settings.linkPath = linkName;
    openLine();
}

BridgeEmulator::~BridgeEmulator() {
    hangUp();
    if (linkName[0] != '\0') {
        ::unlink(linkName);
    }
}

const char* BridgeEmulator::linePath() const {
    return linkName[0] != '\0' ? linkName : slavePath;
}

// Also serves reopen(), so it resets everything that belongs to one connection. The count of
// relayed frames runs on across lines.
bool BridgeEmulator::openLine() {
    if (::openpty(&master, &slave, slavePath, nullptr, nullptr) != 0) {
        master = slave = -1;
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Raw mode keeps the terminal layer from echoing the PC's bytes or translating them, which
    // would corrupt binary frames.
    termios raw = {};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    // symlink() fails on a name that exists, so a link left from an earlier line is removed first.
    // A failure is only reported, and the line itself still counts as opened.
    if (linkName[0] != '\0') {
        ::unlink(linkName);
        if (::symlink(slavePath, linkName) != 0) {
            std::fprintf(stderr, "talvor-bridge: cannot link %s to %s: %s\n", linkName, slavePath,
                         std::strerror(errno));
        }
    }
    encoder.restart();
    decoder.restart();
    pcStarted = passIdentify = awaitingAnswer = afterCommand = false;
    return true;
}

void BridgeEmulator::hangUp() {
    if (master >= 0) {
        ::close(master);
        ::close(slave);
        // Lets hangUp() run again, as the destructor does after an explicit call, without closing
        // a descriptor twice.
        master = slave = -1;
    }
}

bool BridgeEmulator::reopen() {
    hangUp();
    return openLine();
}

// The PC sets its rate on the slave end, and the descriptor held here reads the same settings
// back.
bool BridgeEmulator::atOurRate() const {
    termios line = {};
    return ::tcgetattr(slave, &line) == 0 &&
           ::cfgetospeed(&line) == wire::SerialLink::speedOf(settings.baud);
}

int BridgeEmulator::waitHandles(int* handles, int capacity) const {
    int count = 0;
    if (master >= 0 && capacity > 0) {
        handles[count++] = master;
    }
    return count + loop.waitHandles(handles + count, capacity - count);
}

bool BridgeEmulator::step() {
    if (master < 0) {
        return false;
    }
    bool moved = false;
    std::uint8_t bytes[4096];
    // The master does not block, so a result of zero or less just means nothing to take in this
    // step. Reading before the loop below lets an answer clear awaitingAnswer and the next frame
    // go out in the same step.
    const ssize_t got = ::read(master, bytes, sizeof bytes);
    if (got > 0) {
        moved = true;
        // Sent at another rate, the PC's bytes arrive as noise.
        if (atOurRate()) {
            fromPc(bytes, static_cast<int>(got));
        }
    }
    // The loop's frames go to the PC once it has sent both start commands,
    // so that no frame of the loop meets an answer it is still waiting for.
    for (int i = 0; i < framesPerStep && pcStarted && passIdentify && !awaitingAnswer; ++i) {
        wire::Frame frame = 0;
        if (!loop.receive(frame)) {
            break;
        }
        moved = true;
        // An RFC is answered here only when it is the very next loop frame after a command went to
        // the PC. It goes back to the loop, awaitingAnswer stays false, and the loop goes on to
        // the next frame.
        const bool answeredHere = (wire::isIdentify(frame) && !passIdentify) ||
                                  (afterCommand && frame == wire::readyFrame(wire::frames::RFC));
        afterCommand = false;
        if (answeredHere) {
            loop.send(frame);
        } else {
            toPc(frame);
        }
    }
    return moved;
}

void BridgeEmulator::fromPc(const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        wire::Frame frame = 0;
        codes::ByteForm form = settings.form;
        switch (decoder.take(bytes[i], frame, form)) {
            case codes::ByteKind::high:
                if (settings.baud == codes::acknowledgedBaud) {
                    writeLine(&codes::highAcknowledge, 1);
                }
                break;
            case codes::ByteKind::other:
                break;
            case codes::ByteKind::frame:
                // The bridge's commands are no frames of the loop's own set,
                // so they are told apart by their value.
                if (isBridgeCommand(frame)) {
                    command(frame);
                } else if (awaitingAnswer) {
                    // Outside this state a frame from the PC answers nothing and is dropped, so
                    // each frame handed over brings at most one back to the loop.
                    awaitingAnswer = false;
                    ++relayed;
                    loop.send(frame);
                }
                break;
        }
    }
}

void BridgeEmulator::command(wire::Frame frame) {
    if (frame == codes::startCommand) {
        // A PC that starts again owes nothing from before.
        pcStarted = true;
        // The PC has to send the pass-identify command again after each start, and until then
        // step() takes no frames from the loop.
        passIdentify = awaitingAnswer = false;
    } else if (frame == codes::passIdentifyCommand) {
        passIdentify = true;
    } else {
        pcStarted = passIdentify = awaitingAnswer = false;
    }
    encoder.restart();
    const auto answer = static_cast<std::uint8_t>(frame & codes::answerBits);
    writeLine(&answer, 1);
}

void BridgeEmulator::toPc(wire::Frame frame) {
    std::uint8_t bytes[codes::Encoder::maxBytes];
    writeLine(bytes, encoder.encode(frame, settings.form, bytes));
    awaitingAnswer = true;
    afterCommand = wire::isCommand(frame);
}

// Tries again at once when the terminal's buffer is full or a signal interrupts, and goes on after
// a partial write. Any other error drops the rest of the bytes.
void BridgeEmulator::writeLine(const std::uint8_t* bytes, int count) {
    int done = 0;
    while (done < count && master >= 0) {
        const ssize_t put = ::write(master, bytes + done, static_cast<std::size_t>(count - done));
        if (put > 0) {
            done += static_cast<int>(put);
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
    }
}

}  // namespace bridge
