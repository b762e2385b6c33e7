#include "loop/loop_device.h"

#include "core/link_mode.h"
#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_port.h"
#include "platform/ports.h"

namespace loop {

namespace {

// Command frames: the group is the top three bits, the rest an address or n.
constexpr std::uint8_t groupMask = 0xE0;
constexpr std::uint8_t numberMask = 0x1F;
constexpr std::uint8_t listenGroup = 0x20;
constexpr std::uint8_t talkGroup = 0x40;
constexpr std::uint8_t parallelPollGroup = 0x80;
constexpr std::uint8_t listenCommandGroup = 0xA0;  // DDL n
constexpr std::uint8_t talkCommandGroup = 0xC0;    // DDT n
constexpr std::uint8_t notPpeBit = 0x10;           // in the 0x80 group: not a PPE

constexpr std::uint8_t gtl = 0x01;
constexpr std::uint8_t sdc = 0x04;
constexpr std::uint8_t ppd = 0x05;
constexpr std::uint8_t dcl = 0x14;
constexpr std::uint8_t ppu = 0x15;
constexpr std::uint8_t unl = 0x3F;
constexpr std::uint8_t ren = 0x92;
constexpr std::uint8_t nre = 0x93;
constexpr std::uint8_t aau = 0x9A;
constexpr std::uint8_t lpd = 0x9B;
constexpr std::uint8_t ddt0 = 0xC0;

// Ready frames.
constexpr std::uint8_t eto = 0x40;
constexpr std::uint8_t ete = 0x41;
constexpr std::uint8_t sda = 0x60;
constexpr std::uint8_t sst = 0x61;
constexpr std::uint8_t sdi = 0x62;
constexpr std::uint8_t sai = 0x63;
constexpr std::uint8_t aadFirst = 0x80;  // AAD 0
constexpr std::uint8_t aadLast = 0x9E;   // AAD 30; AAD 31 gives no address

// The SST status byte.
constexpr std::uint8_t statusServiceRequest = 0x40;
constexpr std::uint8_t statusLogging = 0x10;
constexpr std::uint8_t statusPrinter = 0x08;
constexpr std::uint8_t statusLinkMode = 0x07;

enum DeviceCommand : std::uint8_t {
    ddlUpload = 0,
    ddlPrinterOn = 1,
    ddlPrinterOff = 2,
    ddlHostCommand = 3,
    ddlSelectLoop = 4,
    ddlDisplayLog = 5,
};

constexpr std::uint8_t without(std::uint8_t bits) {
    return static_cast<std::uint8_t>(~bits);
}

void setR0(std::uint8_t keep, std::uint8_t set) {
    modifyRegister(port.portMap.r0, keep, set);
}

// Lets a held command go on unchanged; the next servicePoll() clears the bit again, so it covers
// this one command.
void markFrameDone() {
    setR0(0xFF, r0FrameDone);
}

// Link mode fills the low three bits: mode 2 with a pending request, the printer on and no log
// gives 0x40 + 0x08 + 2 = 0x4A.
std::uint8_t statusByte() {
    std::uint8_t status = core::state.linkMode & statusLinkMode;
    if (port.serviceRequest) {
        status |= statusServiceRequest;
    }
    if (core::state.logState != core::logOff) {
        status |= statusLogging;
    }
    if (core::state.printer != platform::noFile) {
        status |= statusPrinter;
    }
    return status;
}

// Talker requests are answered from a queue and not passed on: with the talker bit set, the chip
// gave the frame up when handleFrame() read R2. Other ready frames go on through the R2 write at
// the end.
void handleReadyFrame(std::uint8_t byte) {
    if (device.talkerState == idleTalker && byte >= sda && byte <= sai) {
        if (byte == sda) {
            // No write to R2 here: sendNextByte() starts the data on a later poll, or sends just
            // ETO when the queue is empty.
            device.talkerState = sendingSendQueue;
            return;
        }
        // A new question discards what is left of an earlier answer.
        replyQueue.reset();
        if (byte == sst) {
            replyQueue.put(statusByte());
            port.serviceRequest = 0;
            setR0(without(r0ServiceRequest | r0FrameDone), 0);
        } else if (byte == sdi) {
            for (const char* c = core::identity.deviceId; *c != '\0'; ++c) {
                replyQueue.put(static_cast<std::uint8_t>(*c));
            }
            replyQueue.put('\r');
            replyQueue.put('\n');
        } else {
            replyQueue.put(accessoryId);
        }
        device.talkerState = sendingReplyQueue;
        return;
    }
    if (byte >= aadFirst && byte <= aadLast && device.ownAddress == -1) {
        // Takes the offered address and passes on the next one: AAD 0x83 gives address 3 and
        // leaves as 0x84. After address 30 the frame leaves as 0x9F, outside the accepted range.
        // Once an address is held, the frame goes on unchanged.
        const std::uint8_t address = byte & numberMask;
        device.ownAddress = address;
        platform::outPort(port.portMap.r4, address);
        ++byte;
    }
    platform::outPort(port.portMap.r2, byte);
}

void listenCommand(std::uint8_t n) {
    if (!device.listener) {
        return;
    }
    if (core::state.logState != core::logOff) {
        // While a log is requested or open only a new log name is accepted.
        if (n == ddlDisplayLog) {
            core::state.logState = core::logNameAwaited;
        }
        return;
    }
    switch (n) {
        case ddlUpload:
            core::linkRequestUpload();
            break;
        case ddlPrinterOn:
            if (core::state.printer == platform::noFile) {
                deviceActions->togglePrinter();
            }
            break;
        case ddlPrinterOff:
            deviceActions->printerOff();
            break;
        case ddlHostCommand:
            core::linkRequestHostCommand();
            break;
        case ddlSelectLoop:
            core::linkRequestLoopSelection();
            break;
        case ddlDisplayLog:
            core::state.logState = core::logNameAwaited;
            break;
        default:
            break;
    }
}

// True when the byte stage follows; the addressing commands end here.
bool commandGroupStage(std::uint8_t byte) {
    const std::uint8_t number = byte & numberMask;
    switch (byte & groupMask) {
        case listenGroup:
            if (byte == unl) {
                setR0(without(r0Listener), r0FrameDone);
                device.listener = 0;
                return false;
            }
            if (number == device.ownAddress) {
                setR0(without(r0Talker), r0Listener | r0FrameDone);
                device.talkerState = notTalker;
                device.listener = 1;
                if (device.renSeen) {
                    device.remote = 1;
                    if (core::linkRemoteListen()) {
                        deviceActions->showMessage("Remote mode: Ready to receive ORVIX files");
                    }
                }
                return false;
            }
            return true;
        case talkGroup:
            if (number == device.ownAddress) {
                setR0(without(r0Listener), r0Talker | r0FrameDone);
                device.listener = 0;
                device.talkerState = idleTalker;
            } else {
                setR0(without(r0Talker), r0FrameDone);
                device.talkerState = notTalker;
            }
            return false;
        case listenCommandGroup:
            listenCommand(number);
            return true;
        case talkCommandGroup:
            if (core::state.logState == core::logOff && device.talkerState != notTalker &&
                byte == ddt0) {
                core::linkRequestDownload();
            }
            return true;
        case parallelPollGroup:
            if (device.listener && (byte & notPpeBit) == 0) {
                modifyRegister(port.portMap.r3, r3ServiceRequest, byte | r3ParallelPollEnabled);
            }
            return true;
        default:
            return true;
    }
}

void disableParallelPoll() {
    modifyRegister(port.portMap.r3, without(r3ParallelPollEnabled), 0);
}

[[noreturn]] void deviceClear() {
    deviceActions->clearScreen();
    markFrameDone();
    core::abortToMainLoop(core::abortDeviceClear);
}

void showLocalMode() {
    deviceActions->showMessage("Local mode");
}

void commandByteStage(std::uint8_t byte) {
    switch (byte) {
        case gtl:
            if (device.listener) {
                device.remote = 0;
            }
            showLocalMode();
            core::linkGoToLocal();
            break;
        case sdc:
            if (device.listener) {
                deviceClear();
            }
            break;
        case ppd:
            if (device.listener) {
                disableParallelPoll();
            }
            break;
        case dcl:
            deviceClear();
        case ppu:
            disableParallelPoll();
            break;
        case ren:
            device.renSeen = 1;
            core::linkRemoteEnable();
            break;
        case nre:
            device.remote = 0;
            device.renSeen = 0;
            showLocalMode();
            core::linkRemoteDisable();
            break;
        case aau:
            platform::outPort(port.portMap.r4, r4NoAddress);
            // -1 lets the next AAD frame assign an address again.
            device.ownAddress = -1;
            break;
        case lpd:
            port.loopActive = 0;
            break;
        default:
            break;
    }
}

}  // namespace

void handleFrame(std::uint8_t status) {
    const std::uint8_t byte = platform::inPort(port.portMap.r2);
    device.lastFrameByte = byte;
    if ((status & r1NotData) == 0) {
        // A byte that cannot be stored stays with the chip until it can.
        if (receiveQueue.put(byte)) {
            platform::outPort(port.portMap.r2, byte);
        }
        return;
    }
    // A command or ready frame in place of the talker's data frame: the
    // controller stopped the transfer. The unsent bytes wait for the next SDA.
    if (device.talkerState >= sendingSendQueue) {
        device.talkerState = idleTalker;
    }
    if ((status & r1ReadyClass) != 0) {
        handleReadyFrame(byte);
        return;
    }
    if (commandGroupStage(byte)) {
        commandByteStage(byte);
        markFrameDone();
    }
}

// Ends the talking after a data frame came back: ETO if the byte matches the one sent, ETE if it
// differs. R1 comes first because the R2 write sends the frame with the class set there.
void handleReturnedFrame() {
    device.lastFrameByte = platform::inPort(port.portMap.r2);
    platform::outPort(port.portMap.r1, r1SendReady);
    platform::outPort(port.portMap.r2, device.lastFrameByte == device.lastSentByte ? eto : ete);
    device.talkerState = idleTalker;
}

// Drops both roles but keeps the loop address and the remote state. Only the service request bit
// of R0 survives; the same write clears the event and lets the interface clear go on. All this
// comes before the abort, which does not return.
void handleInterfaceClear() {
    device.lastFrameByte = platform::inPort(port.portMap.r2);
    device.listener = 0;
    device.talkerState = notTalker;
    setR0(r0ServiceRequest, r0FrameDone | r0ClearInterfaceClear);
    if (device.transferRunning) {
        core::abortToMainLoop(core::abortTransfer);
    }
}

// The byte goes straight into lastSentByte, where handleReturnedFrame() finds it for its
// comparison. After the last byte, one more call finds the queue empty, changes the class to ready
// and sends ETO, so a one-byte SST answer takes two calls.
void sendNextByte() {
    if (device.talkerState < sendingSendQueue) {
        return;
    }
    platform::outPort(port.portMap.r1, r1SendData);
    ByteQueue& queue = device.talkerState == sendingSendQueue ? sendQueue : replyQueue;
    if (!queue.get(device.lastSentByte)) {
        platform::outPort(port.portMap.r1, r1SendReady);
        device.lastSentByte = eto;
        device.talkerState = idleTalker;
    }
    platform::outPort(port.portMap.r2, device.lastSentByte);
}

}  // namespace loop
