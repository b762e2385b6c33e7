// The serial bridge's line. Everything is non-blocking; the bridge's answers
// to the start commands are awaited in idle turns, with the host's wait
// bounded by nextTurn_ms(), so keys and the screen go on while it is found.
//
// At the slowest rate each high byte is acknowledged by its receiver; the
// bridge's own acknowledgements of ours carry no frame and are passed over,
// and our frames do not wait for them.
#include "wire/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wire {

namespace {

constexpr int rateCount = static_cast<int>(std::size(SerialLink::supportedBauds));
// Room kept in the out buffer for what the device sends without a frame of
// the loop to answer (a talker's data frames and their end, the bridge's
// acknowledgements): a frame from the loop is taken only while this much
// is free.
constexpr int originatedReserve = 64 * bridge::Encoder::maxBytes;

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int msUntil(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        when - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace

speed_t SerialLink::speedOf(int baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 115200:
            return B115200;
        default:
            return B230400;
    }
}

bool SerialLink::baudSupported(int baud) {
    return std::find(std::begin(supportedBauds), std::end(supportedBauds), baud) !=
           std::end(supportedBauds);
}

SerialLink::SerialLink(const Settings& settings)
    : fixedBaud(settings.baud),
      answerWait(settings.answerWait_ms),
      retryInterval(settings.retry_ms) {
    std::snprintf(device, sizeof device, "%s", settings.device);
    if (fixedBaud != 0) {
        rateIndex = static_cast<int>(
            std::find(std::begin(supportedBauds), std::end(supportedBauds), fixedBaud) -
            std::begin(supportedBauds));
        rateIndex = std::min(rateIndex, rateCount - 1);
    }
    tryOpen();
}

SerialLink::~SerialLink() {
    if (line < 0) {
        return;
    }
    if (state == State::up || state == State::identifying) {
        disconnect();
    }
    ::tcsetattr(line, TCSANOW, &savedLine);
    ::close(line);
}

void SerialLink::tryOpen() {
    deadline = Clock::now() + retryInterval;
    line = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line < 0) {
        lastError = errno;
        return;
    }
    if (::tcgetattr(line, &savedLine) != 0) {
        // Not a terminal line: nothing speaks the bridge's protocol there.
        lastError = ENOTTY;
        ::close(line);
        line = -1;
        return;
    }
    if (!setRate()) {
        lose(errno);
        return;
    }
    sendCommand(bridge::startCommand, State::starting);
}

bool SerialLink::setRate() {
    termios settings = savedLine;
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With the line non-blocking, an empty read then fails with EAGAIN, and
    // a read of nothing means the line was hung up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, speedOf(baud()));
    ::cfsetospeed(&settings, speedOf(baud()));
    if (::tcsetattr(line, TCSANOW, &settings) != 0) {
        return false;
    }
    // What arrived at another rate is noise.
    ::tcflush(line, TCIOFLUSH);
    inStart = inEnd = 0;
    outStart = outEnd = 0;
    encoder.restart();
    decoder.restart();
    answerForm = bridge::ByteForm::sevenBit;
    return true;
}

void SerialLink::sendCommand(Frame command, State next) {
    std::uint8_t bytes[bridge::Encoder::maxBytes];
    write(bytes, encoder.encode(command, bridge::ByteForm::sevenBit, bytes));
    state = next;
    deadline = Clock::now() + answerWait;
}

// Looks through what arrived for the command's answer; what follows it stays.
bool SerialLink::takeAnswer(Frame command) {
    readInput();
    while (inStart < inEnd) {
        const std::uint8_t byte = inBuffer[inStart++];
        if (bridge::answers(byte, command)) {
            return true;
        }
    }
    return false;
}

void SerialLink::nextRate() {
    if (fixedBaud == 0) {
        rateIndex = (rateIndex + 1) % rateCount;
    }
    if (!setRate()) {
        lose(errno);
        return;
    }
    sendCommand(bridge::startCommand, State::starting);
}

bool SerialLink::receive(Frame& frame) {
    if (state != State::up) {
        return false;
    }
    if (rfcDue) {
        rfcDue = false;
        rfcAnswerDue = true;
        frame = readyFrame(frames::RFC);
        return true;
    }
    // One frame of the loop at a time: the next waits for our answer.
    if (commandOut) {
        return false;
    }
    // While the bridge takes nothing the loop waits, as on TCP: the next
    // frame stays in the line until its answer has room.
    if (outputHeld()) {
        flush();
        if (outputHeld()) {
            return false;
        }
    }
    // The line is read when the host's wait finds it readable (idle turns);
    // here only what has arrived is decoded.
    while (inStart < inEnd) {
        bridge::ByteForm form = answerForm;
        switch (decoder.take(inBuffer[inStart++], frame, form)) {
            case bridge::ByteKind::high:
                if (baud() == bridge::acknowledgedBaud) {
                    write(&bridge::highAcknowledge, 1);
                }
                break;
            case bridge::ByteKind::other:
                break;
            case bridge::ByteKind::frame:
                answerForm = form;
                commandOut = isCommand(frame);
                return true;
        }
    }
    return false;
}

void SerialLink::send(Frame frame) {
    if (state != State::up) {
        return;
    }
    if (rfcAnswerDue) {
        rfcAnswerDue = false;
        return;
    }
    if (commandOut) {
        commandOut = false;
        rfcDue = true;
    }
    std::uint8_t bytes[bridge::Encoder::maxBytes];
    write(bytes, encoder.encode(frame & frameMask, answerForm, bytes));
}

void SerialLink::idle() {
    switch (state) {
        case State::closed:
            if (Clock::now() >= deadline) {
                tryOpen();
            }
            break;
        case State::starting:
            if (takeAnswer(bridge::startCommand)) {
                sendCommand(bridge::passIdentifyCommand, State::identifying);
            } else if (line >= 0 && Clock::now() >= deadline) {
                nextRate();
            }
            break;
        case State::identifying:
            if (takeAnswer(bridge::passIdentifyCommand)) {
                state = State::up;
            } else if (line >= 0 && Clock::now() >= deadline) {
                sendCommand(bridge::startCommand, State::starting);
            }
            break;
        case State::up:
            readInput();
            break;
    }
    flush();
}

int SerialLink::nextTurn_ms() const {
    return state == State::up ? -1 : msUntil(deadline);
}

bool SerialLink::outputHeld() const {
    return static_cast<int>(sizeof outBuffer) - (outEnd - outStart) < originatedReserve;
}

bool SerialLink::readPaused() const {
    return outEnd - outStart > static_cast<int>(sizeof outBuffer) / 2;
}

int SerialLink::waitHandles(int* handles, int capacity) const {
    if (line < 0 || capacity < 1 || readPaused()) {
        return 0;
    }
    handles[0] = line;
    return 1;
}

int SerialLink::writeHandles(int* handles, int capacity) const {
    if (line < 0 || capacity < 1 || outStart == outEnd) {
        return 0;
    }
    handles[0] = line;
    return 1;
}

// Short, for the status line: the line's error while it is tried again, the
// rate being tried, or the rate the bridge answered at.
void SerialLink::describe(char* text, int size) const {
    const auto length = static_cast<std::size_t>(size);
    switch (state) {
        case State::closed:
            std::snprintf(text, length, "serial: %s",
                          lastError == ENOTTY ? "not a serial line" : std::strerror(lastError));
            break;
        case State::starting:
        case State::identifying:
            std::snprintf(text, length, "serial: calling at %d", baud());
            break;
        case State::up:
            std::snprintf(text, length, "serial: %d baud", baud());
            break;
    }
}

void SerialLink::readInput() {
    if (line < 0) {
        return;
    }
    if (inStart > 0) {
        std::memmove(inBuffer, inBuffer + inStart, static_cast<std::size_t>(inEnd - inStart));
        inEnd -= inStart;
        inStart = 0;
    }
    // While the bridge takes nothing, stop reading: its frames wait in the
    // line instead of being answered into a full buffer.
    const int room = static_cast<int>(sizeof inBuffer) - inEnd;
    if (room <= 0 || readPaused()) {
        return;
    }
    const ssize_t got = ::read(line, inBuffer + inEnd, static_cast<std::size_t>(room));
    if (got > 0) {
        inEnd += static_cast<int>(got);
    } else if (got == 0) {
        lose(EIO);
    } else if (!wouldBlock(errno)) {
        lose(errno);
    }
}

void SerialLink::write(const std::uint8_t* bytes, int count) {
    if (outStart > 0 && outEnd + count > static_cast<int>(sizeof outBuffer)) {
        std::memmove(outBuffer, outBuffer + outStart, static_cast<std::size_t>(outEnd - outStart));
        outEnd -= outStart;
        outStart = 0;
    }
    // receive() keeps the reserve free, and a device originates only a
    // frame or two before it needs one back, so the bytes always fit; were
    // they not to, they would be lost as on a line that drops them.
    if (outEnd + count <= static_cast<int>(sizeof outBuffer)) {
        std::memcpy(outBuffer + outEnd, bytes, static_cast<std::size_t>(count));
        outEnd += count;
    }
    flush();
}

void SerialLink::flush() {
    if (line < 0 || outStart == outEnd) {
        return;
    }
    const ssize_t put =
        ::write(line, outBuffer + outStart, static_cast<std::size_t>(outEnd - outStart));
    if (put > 0) {
        outStart += static_cast<int>(put);
    } else if (put < 0 && !wouldBlock(errno)) {
        lose(errno);
        return;
    }
    if (outStart == outEnd) {
        outStart = outEnd = 0;
    }
}

void SerialLink::lose(int error) {
    lastError = error;
    if (line >= 0) {
        ::close(line);
        line = -1;
    }
    state = State::closed;
    deadline = Clock::now() + retryInterval;
    commandOut = rfcDue = rfcAnswerDue = false;
    inStart = inEnd = 0;
    outStart = outEnd = 0;
}

// Says goodbye so that the bridge takes the controller role back; waits for
// its answer no longer than for any other.
void SerialLink::disconnect() {
    std::uint8_t bytes[bridge::Encoder::maxBytes];
    write(bytes, encoder.encode(bridge::disconnectCommand, bridge::ByteForm::sevenBit, bytes));
    const Clock::time_point giveUp = Clock::now() + answerWait;
    inStart = inEnd = 0;
    while (line >= 0) {
        flush();
        if (takeAnswer(bridge::disconnectCommand)) {
            return;
        }
        const int left = msUntil(giveUp);
        if (left == 0) {
            return;
        }
        pollfd wait = {line, POLLIN, 0};
        ::poll(&wait, 1, left);
    }
}

}  // namespace wire
