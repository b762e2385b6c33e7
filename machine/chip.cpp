// The loop interface chip, as the program's loop code sees it.
//
// Registers (byte wide; the bus maps them to ports):
//   R0  control, reads back as written
//       0x20 talker      a held ready frame 0x60-0x63 is taken over by the
//                        R2 read instead of waiting to be passed on
//       0x10 listener    data frames are held for the program; clear: they
//                        are passed on at once
//       0x08 service     frames passed on or sent carry the service-request
//            request     bit (data and identify frames)
//       0x04 frame done  a held command goes out unchanged
//       0x02             clears the interface-clear event (R1 0x10)
//       0x01 reset       no frame is taken while set; the events and a
//                        held frame are cleared
//   R1  read: events and the class of the held frame
//       0xE0 class       frame bits 10-8 of the held frame (0 with 0x02)
//       0x10             interface clear (command 0x90) received
//       0x04             a frame is held in R2
//       0x02             an originated data frame came back different
//       0x01             ready for the next originated frame
//       write: bits 0xE0 are the class of the next frame sent through R2
//   R2  read: the held or returned frame's byte
//       write: one frame goes out with this byte; it answers a held frame
//       or, with none held, originates one
//   R3  parallel poll and service request, reads back as written
//       0x20 request, 0x10 enabled, 0x08 sense, 0x07 bit number: on an
//       identify frame, when enabled and request equals sense, the bit
//       numbered is set in the frame's byte
//   R4  loop address, 0x1F when none; reads back
//   R5  not present: reads 0xFF
//   R6  scratch, reads back
//   R7  reads 0xFF (the card check); writes ignored
//
// Frames are pulled from the link only on R1 reads, and only while none is
// held and the chip is out of reset. The chip never drops a frame: one that
// the program does not answer stays held and is offered again. The one
// exception is an interface clear: while a held data frame stays unanswered
// (the program's receive queue is full), the chip looks at the next frame in
// the link, and an interface clear replaces the data frame, which the
// controller that sends it has given up; any other frame waits its turn.
//
// While an originated data frame is out, the chip waits for it:
//   - the next data frame is that frame coming back; a service-request bit
//     on it goes onto the next data frame originated, so that the controller
//     still hears of another device's request;
//   - an identify frame is passed on and the chip goes on waiting;
//   - a command or ready frame means the controller took the data frame off
//     the loop and interrupts the talker: it is held as any received frame,
//     and the program ends its transfer before handling it.
//
// Not modelled: frame timing and retransmission, the chip's own handshakes,
// R5, the meaning of R7 writes, secondary addresses, and the ready-for-output
// wait of a real chip (output is always accepted).
#include "machine/chip.h"

namespace machine {

namespace {

constexpr int r0 = 0, r1 = 1, r2 = 2, r3 = 3, r4 = 4, r6 = 6;

constexpr std::uint8_t r0Talker = 0x20;
constexpr std::uint8_t r0Listener = 0x10;
constexpr std::uint8_t r0ServiceRequest = 0x08;
constexpr std::uint8_t r0FrameDone = 0x04;
constexpr std::uint8_t r0ClearInterfaceClear = 0x02;
constexpr std::uint8_t r0Reset = 0x01;

constexpr std::uint8_t r1ClassMask = 0xE0;
constexpr std::uint8_t r1InterfaceClear = 0x10;
constexpr std::uint8_t r1FrameHeld = 0x04;
constexpr std::uint8_t r1ReturnedDifferent = 0x02;
constexpr std::uint8_t r1OutputReady = 0x01;

constexpr std::uint8_t r3Request = 0x20;
constexpr std::uint8_t r3Enabled = 0x10;
constexpr std::uint8_t r3Sense = 0x08;
constexpr std::uint8_t r3BitNumber = 0x07;

constexpr std::uint8_t noAddress = 0x1F;
constexpr std::uint8_t absentRegister = 0xFF;

// Ready frames the talker answers itself: SDA, SST, SDI, SAI.
constexpr bool isTalkerRequest(wire::Frame frame) {
    return wire::isReady(frame) && wire::frameByte(frame) >= wire::frames::SDA &&
           wire::frameByte(frame) <= wire::frames::SAI;
}

}  // namespace

Chip::Chip(wire::LoopLink& loopLink) : link(loopLink) {
    reset();
}

void Chip::reset() {
    state = State{};
    // Power comes up in reset, so nothing is taken before the program starts.
    state.registers[r0] = r0Reset;
    state.registers[r4] = noAddress;
}

int Chip::loopAddress() const {
    return state.registers[r4];
}

bool Chip::inReset() const {
    return (state.registers[r0] & r0Reset) != 0;
}

std::uint8_t Chip::read(int reg) {
    switch (reg) {
        case r0:
            return state.registers[r0];
        case r1:
            return readStatus();
        case r2:
            return readByte();
        case r3:
            return state.registers[r3];
        case r4:
            return state.registers[r4];
        case r6:
            return state.registers[r6];
        default:
            return absentRegister;
    }
}

void Chip::write(int reg, std::uint8_t value) {
    switch (reg) {
        case r0:
            writeControl(value);
            break;
        case r1:
            state.registers[r1] = value & r1ClassMask;
            state.classWritten = true;
            break;
        case r2:
            writeByte(value);
            break;
        case r3:
        case r4:
        case r6:
            state.registers[reg] = value;
            break;
        default:
            break;
    }
}

bool Chip::canTakeFrame() const {
    return !inReset() && !state.holding && !state.returnedDifferent;
}

// The program has read R1 at least once after the read that first showed the
// held frame, so it has had its turn to answer.
bool Chip::heldDataUnanswered() const {
    return state.holding && wire::isData(state.held) && state.heldReads >= 2 && !inReset();
}

void Chip::lookPastHeldData() {
    if (state.lookedAhead || !link.receive(state.nextFrame)) {
        return;
    }
    state.moved = true;
    state.nextFrame &= wire::frameMask;
    if (state.nextFrame == wire::commandFrame(wire::frames::IFC)) {
        state.holding = false;
        arrive(state.nextFrame);
    } else {
        state.lookedAhead = true;
    }
}

std::uint8_t Chip::readStatus() {
    if (canTakeFrame()) {
        takeFrame();
    } else if (heldDataUnanswered()) {
        lookPastHeldData();
    }
    if (state.moved) {
        state.moved = false;
        state.quietCount = 0;
    } else if (state.quietCount < maxQuietReads) {
        ++state.quietCount;
    }
    std::uint8_t status = 0;
    if (state.holding) {
        ++state.heldReads;
        status = wire::classBitsOf(state.held) | r1FrameHeld;
    } else if (state.returnedDifferent) {
        status = r1ReturnedDifferent;
    }
    if (state.interfaceClear) {
        status |= r1InterfaceClear;
    }
    if (state.outputReady) {
        status |= r1OutputReady;
    }
    return status;
}

void Chip::takeFrame() {
    wire::Frame frame = 0;
    if (state.lookedAhead) {
        state.lookedAhead = false;
        frame = state.nextFrame;
    } else if (link.receive(frame)) {
        state.moved = true;
        frame &= wire::frameMask;
    } else {
        return;
    }
    arrive(frame);
}

void Chip::arrive(wire::Frame frame) {
    if (state.awaitingReturn) {
        if (wire::isData(frame)) {
            state.awaitingReturn = false;
            state.carriedRequest = (frame & wire::serviceRequestBit) != 0;
            if ((frame & ~wire::serviceRequestBit) == (state.sent & ~wire::serviceRequestBit)) {
                state.outputReady = true;
            } else {
                state.returnedDifferent = true;
                state.registers[r2] = wire::frameByte(frame);
            }
            return;
        }
        if (wire::isIdentify(frame)) {
            pass(answerParallelPoll(frame));
            return;
        }
        // The controller took the data frame off the loop: this frame
        // interrupts the talker.
        state.awaitingReturn = false;
    }
    if (wire::isIdentify(frame)) {
        pass(answerParallelPoll(frame));
    } else if (wire::isData(frame) && (state.registers[r0] & r0Listener) == 0) {
        pass(frame);
    } else {
        hold(frame);
    }
}

void Chip::hold(wire::Frame frame) {
    state.holding = true;
    state.heldReads = 0;
    state.held = frame;
    state.lastHeldClass = wire::classBitsOf(frame);
    state.registers[r2] = wire::frameByte(frame);
    if (wire::isCommand(frame) && wire::frameByte(frame) == wire::frames::IFC) {
        state.interfaceClear = true;
    }
}

void Chip::pass(wire::Frame frame) {
    if ((state.registers[r0] & r0ServiceRequest) != 0) {
        frame |= wire::serviceRequestBit;
    }
    sendOut(frame);
}

void Chip::sendOut(wire::Frame frame) {
    state.moved = true;
    link.send(frame);
}

wire::Frame Chip::answerParallelPoll(wire::Frame frame) const {
    const std::uint8_t poll = state.registers[r3];
    const bool request = (poll & r3Request) != 0;
    const bool sense = (poll & r3Sense) != 0;
    if ((poll & r3Enabled) != 0 && request == sense) {
        frame |= static_cast<wire::Frame>(1u << (poll & r3BitNumber));
    }
    return frame;
}

std::uint8_t Chip::readByte() {
    if (state.holding && isTalkerRequest(state.held) && (state.registers[r0] & r0Talker) != 0) {
        // The talker takes the request over; its answer is what it sends next.
        state.holding = false;
        state.outputReady = true;
    }
    return state.registers[r2];
}

void Chip::writeControl(std::uint8_t value) {
    state.registers[r0] = value;
    if ((value & r0Reset) != 0) {
        state.holding = false;
        state.interfaceClear = false;
        state.returnedDifferent = false;
        state.awaitingReturn = false;
        state.carriedRequest = false;
        state.outputReady = true;
        return;
    }
    if ((value & r0ClearInterfaceClear) != 0) {
        state.interfaceClear = false;
    }
    if ((value & r0FrameDone) != 0 && state.holding && wire::isCommand(state.held)) {
        state.holding = false;
        sendOut(state.held);
    }
}

void Chip::writeByte(std::uint8_t value) {
    state.registers[r2] = value;
    // While a frame is held, lastHeldClass is its class.
    const std::uint8_t classBits = state.classWritten ? state.registers[r1] : state.lastHeldClass;
    state.classWritten = false;
    wire::Frame frame = wire::frameOf(classBits, value);
    if (wire::isData(frame) && (state.registers[r0] & r0ServiceRequest) != 0) {
        frame |= wire::serviceRequestBit;
    }
    if (state.holding) {
        state.holding = false;
        sendOut(frame);
        return;
    }
    // Nothing held: the device originates this frame (after a returned
    // frame, that is its answer). A request seen on the frame that came
    // back rides on the next data frame; an ending ready frame drops it.
    if (wire::isData(frame) && state.carriedRequest) {
        frame |= wire::serviceRequestBit;
    }
    state.carriedRequest = false;
    state.returnedDifferent = false;
    sendOut(frame);
    if (wire::isData(frame)) {
        state.awaitingReturn = true;
        state.sent = frame;
        state.outputReady = false;
    } else {
        state.outputReady = true;
    }
}

}  // namespace machine
