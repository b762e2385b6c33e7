#include "handheld/loop_procedures.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace handheld {

namespace {

using wire::Frame;
namespace frames = wire::frames;

// The same status byte carries the link mode in its low three bits: 0x43 both asks for service and
// gives mode 3.
constexpr std::uint8_t serviceStatusBit = 0x40;
// A header's block count is trusted only as far as the format goes.
constexpr auto blockLimit = static_cast<std::uint32_t>(FileStore::maxBlocks);

Frame listen(int address) {
    return wire::commandFrame(static_cast<std::uint8_t>(frames::LAD | address));
}
Frame talk(int address) {
    return wire::commandFrame(static_cast<std::uint8_t>(frames::TAD | address));
}

// Only the first two characters count, so "PC2" matches too. An empty identity fails on its
// terminator before the second character is looked at.
bool namesPc(const char* id) {
    return (id[0] == 'P' || id[0] == 'p') && (id[1] == 'C' || id[1] == 'c');
}

}  // namespace

LoopProcedures::LoopProcedures(const Timing& newTiming, FileStore& store, DisplayOut& out,
                               LoopReport& loopReport)
    : timing(newTiming), files(store), display(out), report(loopReport) {}

// A command under way is dropped without a `finished` report, unlike in `lose`.
void LoopProcedures::reset() {
    steps.reset();
    loop = LoopState{};
    read = FileRead{};
    lineOut[0] = '\0';
    sendIndex = -1;
    commandUnderWay = false;
    gateDisplay();
}

// A frame away too long. While the loop is not set up: nothing answers.
// Once it is, the frame is held by a busy PC (a prompt open): a command waits
// for it however long. With nothing asked, a long silence means the loop is
// gone. A data frame held that long (display text) is one that a device does
// not take, and only an interface clear gets past it; otherwise the loop is
// addressed again without the clear, which would end what a PC back from a
// long prompt starts then.
void LoopProcedures::tick() {
    ++ticksSoFar;
    const int away = steps.tick();
    const Step& step = steps.current();
    const bool refused =
        step.kind == StepKind::stream || (step.kind == StepKind::send && wire::isData(step.frame));
    bool gone = away > timing.answerTimeout;
    bool clear = true;
    if (loop.setUp) {
        gone = !commandUnderWay && timing.silence > 0 && away > timing.silence;
        clear = refused;
    }
    if (gone) {
        lose("no answer from the loop");
        loop.clearWithSetUp = loop.clearWithSetUp && clear;
    }
    if (loop.retryCountdown > 0) {
        --loop.retryCountdown;
    }
    if (timing.presenceCheck > 0 && loop.setUp && ++loop.presenceTicks >= timing.presenceCheck) {
        loop.presenceTicks = 0;
        loop.serviceRequested = true;
    }
}

std::uint32_t LoopProcedures::now_ms() const {
    return timing.clock_ms != nullptr ? timing.clock_ms()
                                      : ticksSoFar * static_cast<std::uint32_t>(tickLength_ms);
}

// Undoes everything that hangs on the loop before the command is reported as failed, so whoever
// hears of the failure finds no old steps, no half-received file and a closed display.
void LoopProcedures::lose(const char* reason) {
    note("%s", reason);
    steps.abandon();
    report.lost();
    files.dropIncoming();
    loop.setUp = false;
    gateDisplay();
    retrySetUp();
    if (commandUnderWay) {
        end("the loop was lost");
    }
}

// The flag falls before the report, so a command begun from within `finished` would not have its
// own flag cleared afterwards. A null error means success.
void LoopProcedures::end(const char* error) {
    commandUnderWay = false;
    report.finished(error);
}

void LoopProcedures::setUpAgain() {
    loop.setUpWanted = true;
    loop.retryCountdown = 0;
}

// The clear stays off through failed attempts as well, until a set-up succeeds and `setUpFinished`
// turns it on again.
void LoopProcedures::addressAgain() {
    setUpAgain();
    loop.clearWithSetUp = false;
}

void LoopProcedures::retrySetUp() {
    loop.setUpWanted = true;
    loop.retryCountdown = timing.setUpRetry;
}

// The display goes to a PC only while one is set up and not held remote:
// a remote PC takes what it is sent for a file.
void LoopProcedures::gateDisplay() {
    display.setOpen(loop.setUp && !loop.remoteHeld);
}

// The stream step reads `lineOut` only when it runs, so a plan can hold one such line; a second
// call before then would overwrite the first.
void LoopProcedures::planLine(const char* text) {
    std::snprintf(lineOut, sizeof lineOut, "%s\r\n", text);
    add(StepKind::stream, lineText);
}

// ---- Set-up and polling --------------------------------------------------

void LoopProcedures::planSetUp() {
    // All that was known of the old loop goes first. The identities must be zeroed because
    // `talkByte` appends to them as strings.
    loop.setUpWanted = false;
    loop.setUp = false;
    loop.pc = -1;
    loop.devices = 0;
    std::memset(loop.deviceIds, 0, sizeof loop.deviceIds);
    loop.remoteHeld = false;
    loop.serviceRequested = false;
    gateDisplay();
    if (loop.clearWithSetUp) {
        addCommand(frames::IFC);
    }
    // Old addresses are taken away before new ones are given; a device that kept its address would
    // not take one from the frame that follows.
    addCommand(frames::AAU);
    add(StepKind::send, addressing, wire::readyFrame(frames::AAD | 1));
}

// Each device takes the address in the frame and passes it on one higher, so the value that
// returns is one more than the number of devices: 1 sent and 4 back means three. A returned 0 is
// refused, as it would give a count of -1.
void LoopProcedures::addressed(Frame returned) {
    const std::uint8_t byte = wire::frameByte(returned);
    if (!wire::isReady(returned) || (byte & 0xE0) != frames::AAD || (byte & 0x1F) == 0) {
        note("set-up: the addresses did not come back");
        retrySetUp();
        return;
    }
    // AAD 31 also comes back when the 30 addresses ran out.
    loop.devices = (byte & 0x1F) - 1;
    for (int address = 1; address <= loop.devices; ++address) {
        add(StepKind::send, plain, talk(address));
        add(StepKind::talk, identity, wire::readyFrame(frames::SDI), address);
        addCommand(frames::UNT);
    }
    add(StepKind::decide, setUpDone);
}

void LoopProcedures::setUpFinished() {
    // Stops at the first match, so with several PCs the one with the lowest address is used.
    for (int address = 1; address <= loop.devices && loop.pc < 0; ++address) {
        if (namesPc(loop.deviceIds[address - 1])) {
            loop.pc = address;
        }
    }
    if (loop.pc < 0) {
        note("loop: %d device%s, no PC", loop.devices, loop.devices == 1 ? "" : "s");
        retrySetUp();
        return;
    }
    loop.setUp = true;
    loop.clearWithSetUp = true;
    loop.displayAddress = loop.pc;
    loop.presenceTicks = 0;
    gateDisplay();
    note("loop: %d device%s, PC at %d (%s)", loop.devices, loop.devices == 1 ? "" : "s", loop.pc,
         loop.deviceIds[loop.pc - 1]);
    report.loopReady();
}

void LoopProcedures::planServicePoll() {
    loop.serviceRequested = false;
    if (loop.devices > 0) {
        planStatus(1);
    }
}

void LoopProcedures::planIdentify() {
    add(StepKind::send, poll, wire::identifyFrame(frames::IDY));
}

// Reads one device's status; `statusRead` then goes on to the next address. The byte is zeroed
// first so that an answer without data does not show the previous device's status.
void LoopProcedures::planStatus(int address) {
    loop.statusByte = 0;
    add(StepKind::send, plain, talk(address));
    add(StepKind::talk, status, wire::readyFrame(frames::SST), address);
}

void LoopProcedures::statusRead(int address, bool answered) {
    constexpr std::uint8_t linkModeBits = 0x07;
    if (answered && address == loop.pc) {
        loop.pcLinkMode = loop.statusByte & linkModeBits;
    }
    // The device is still the talker, so its keys can be asked for before UNT. The pass ends here:
    // if device 2 of 3 wants service, device 3 is not asked until a later poll.
    if (answered && (loop.statusByte & serviceStatusBit) != 0) {
        add(StepKind::talk, keys, wire::readyFrame(frames::SDA), address);
        addCommand(frames::UNT);
        return;
    }
    addCommand(frames::UNT);
    if (!answered && address == loop.pc) {
        note("the PC at %d does not answer", address);
        // Only asks for a new set-up. `loop.setUp` and the display gate stay as they are until
        // `planSetUp` runs.
        loop.setUpWanted = true;
        return;
    }
    if (address < loop.devices) {
        planStatus(address + 1);
    }
}

void LoopProcedures::planDisplay() {
    if (!display.pending() || !display.open()) {
        return;
    }
    add(StepKind::send, plain, listen(loop.displayAddress));
    add(StepKind::stream, displayText);
    addCommand(frames::UNL);
}

// ---- Files ---------------------------------------------------------------

void LoopProcedures::planFileRead(int address, const char* request) {
    begin();
    read = FileRead{};
    read.address = address;
    read.expected = headerSize;
    // Copied, because `planDownload` passes a buffer of its own that is gone before the read ends.
    std::snprintf(read.request, sizeof read.request, "%s", request);
    files.dropIncoming();
    add(StepKind::send, plain, talk(address));
    add(StepKind::talk, fileIn, wire::readyFrame(frames::SDA), address);
}

// Collects the header first, since only its block count tells how long the file is: 3 blocks make
// 32 + 3 * 256 = 800 bytes. Bytes beyond the expected size are dropped.
void LoopProcedures::fileByte(std::uint8_t byte) {
    if (read.received < headerSize) {
        read.header[read.received++] = byte;
        if (read.received < headerSize) {
            return;
        }
        if (isNotFoundHeader(read.header)) {
            read.notFound = true;
            return;
        }
        // The limit keeps the product within 32 bits: 65535 blocks give 16776992 bytes.
        const std::uint32_t blocks = std::min(headerBlocks(read.header), blockLimit);
        read.expected = headerSize + static_cast<std::int32_t>(blocks) * blockSize;
        read.storing = files.beginIncoming(read.header);
        // The stored file begins with its header, so those 32 bytes go in before any block. When
        // the store refuses the file, the later bytes are still counted, so the read runs to its
        // end and the refusal is reported then.
        for (int i = 0; read.storing && i < headerSize; ++i) {
            files.appendIncoming(read.header[i]);
        }
        return;
    }
    if (read.received < read.expected) {
        ++read.received;
        if (read.storing) {
            files.appendIncoming(byte);
        }
    }
}

// The header has come, and the whole file or the not-found answer.
bool LoopProcedures::fileComplete() const {
    return read.received >= headerSize && (read.notFound || read.received >= read.expected);
}

void LoopProcedures::fileRound(bool answered, int count) {
    if (!answered || fileComplete()) {
        read.answered = answered;
        addCommand(frames::UNT);
        add(StepKind::decide, fileDone);
        return;
    }
    // A talker with nothing yet is mostly one about to refill its queue: it
    // is asked again at once a few times before the next tick.
    constexpr int quickRounds = 8;
    const std::uint32_t now = now_ms();
    if (count > 0 || read.emptyRounds == 0) {
        read.quietSince_ms = now;
    }
    if (count > 0) {
        read.emptyRounds = 0;
    } else if (now - read.quietSince_ms > static_cast<std::uint32_t>(timing.fileWait_ms)) {
        addCommand(frames::UNT);
        add(StepKind::decide, fileDone);
        return;
    } else if (++read.emptyRounds % quickRounds == 0) {
        add(StepKind::wait);
    }
    add(StepKind::talk, fileIn, wire::readyFrame(frames::SDA), read.address);
}

// Checks completeness first, because the name and the storing flag mean something only once the
// header is whole. Only a complete file is committed, so a broken read leaves a stored file of the
// same name alone.
void LoopProcedures::fileFinished() {
    char text[160];
    char name[nameSize + 1];
    headerName(read.header, name);
    if (!fileComplete()) {
        files.dropIncoming();
        if (!read.answered || read.received == 0) {
            std::snprintf(text, sizeof text, "no answer from device %d", read.address);
        } else {
            std::snprintf(text, sizeof text, "file %s broken off", read.request);
        }
    } else if (read.notFound) {
        std::snprintf(text, sizeof text, "no file %s", read.request);
    } else if (!read.storing) {
        std::snprintf(text, sizeof text, "no room for %s", name);
    } else {
        files.commitIncoming();
        note("stored %s: %s, %u blocks", name, typeName(headerType(read.header)),
             static_cast<unsigned>(headerBlocks(read.header)));
        end(nullptr);
        return;
    }
    // `text` lives on this stack frame, so the receiver of the report must copy it to keep it.
    end(text);
}

void LoopProcedures::planFileSend(int address, int fileIndex) {
    begin();
    // Only the index is kept and the bytes are fetched from the store as they go out, so the store
    // must not remove or move files until the stream has ended.
    sendIndex = fileIndex;
    add(StepKind::send, plain, listen(address));
    add(StepKind::stream, fileOut);
    addCommand(frames::UNL);
    add(StepKind::decide, commandDone);
}

// ---- The PC's services ---------------------------------------------------

void LoopProcedures::planUpload(int pc, int fileIndex, const char* dosName) {
    begin();
    sendIndex = fileIndex;
    add(StepKind::send, plain, listen(pc));
    // Name and contents go out under one listen address: the service command, the name line, then
    // header and blocks, with UNL only after the last byte.
    addCommand(frames::DDL | service::upload);
    planLine(dosName);
    add(StepKind::stream, fileOut);
    addCommand(frames::UNL);
    add(StepKind::decide, commandDone);
}

// The file read decides the ending.
void LoopProcedures::planDownload(int pc, const char* dosName) {
    char request[96];
    std::snprintf(request, sizeof request, "%s on the PC", dosName);
    // The service is chosen while the PC is talker, but the name can reach it only as listener.
    // `planFileRead` then makes it talker again to fetch the file.
    add(StepKind::send, plain, talk(pc));
    addCommand(frames::DDT | service::download);
    add(StepKind::send, plain, listen(pc));
    planLine(dosName);
    addCommand(frames::UNL);
    planFileRead(pc, request);
}

// The service's DDL, then its line of text.
void LoopProcedures::planServiceLine(int pc, std::uint8_t which, const char* line) {
    begin();
    add(StepKind::send, plain, listen(pc));
    addCommand(static_cast<std::uint8_t>(frames::DDL | which));
    planLine(line);
    addCommand(frames::UNL);
    add(StepKind::decide, commandDone);
}

void LoopProcedures::planPrinter(int pc, bool on) {
    begin();
    add(StepKind::send, plain, listen(pc));
    addCommand(
        static_cast<std::uint8_t>(frames::DDL | (on ? service::printerOn : service::printerOff)));
    addCommand(frames::UNL);
    add(StepKind::decide, commandDone);
}

void LoopProcedures::planDeviceClear() {
    begin();
    addCommand(frames::DCL);
    add(StepKind::decide, commandDone);
}

void LoopProcedures::planSelectedDeviceClear(int pc) {
    begin();
    add(StepKind::send, plain, listen(pc));
    addCommand(frames::SDC);
    addCommand(frames::UNL);
    add(StepKind::decide, commandDone);
}

void LoopProcedures::planRemote(int pc) {
    begin();
    // From here on the PC takes what it is sent for a file.
    loop.remoteHeld = true;
    gateDisplay();
    // REN comes before the listen address, because a device goes remote when it is made listener
    // while remote is enabled.
    addCommand(frames::REN);
    add(StepKind::send, plain, listen(pc));
    addCommand(frames::UNL);
    note("the PC at %d is held in remote state", pc);
    add(StepKind::decide, commandDone);
}

void LoopProcedures::planLocal() {
    begin();
    addCommand(frames::GTL);
    addCommand(frames::NRE);
    // The display opens again in this decision, not while planning, so no text can go out before
    // the PC has been sent both commands.
    add(StepKind::decide, localDone);
}

// ---- Answers -------------------------------------------------------------

void LoopProcedures::sent(const Step& step, Frame returned) {
    if (step.scripted) {
        return;
    }
    if (step.purpose == addressing) {
        addressed(returned);
    } else if (step.purpose == poll && (returned & wire::serviceRequestBit) != 0) {
        loop.serviceRequested = true;
    }
}

void LoopProcedures::talkByte(const Step& step, std::uint8_t byte, int index) {
    if (step.scripted) {
        return;
    }
    switch (step.purpose) {
        case identity: {
            char* id = loop.deviceIds[step.address - 1];
            const std::size_t length = std::strlen(id);
            // Line ends are left out, and a long identity is cut so that its last byte stays zero:
            // "PC\r\n" is kept as "PC".
            if (byte != '\r' && byte != '\n' && length + 1 < LoopState::deviceIdSize) {
                id[length] = static_cast<char>(byte);
            }
            break;
        }
        case status:
            if (index == 0) {
                loop.statusByte = byte;
            }
            break;
        case keys:
            // Each key is handed on as it arrives; `roundKeys` is only a copy for the report after
            // the round, and keys past its size are missing from that report alone.
            if (!report.keyRead(byte)) {
                note("a key was lost: too many keys wait");
            }
            if (index < static_cast<int>(sizeof roundKeys)) {
                roundKeys[index] = byte;
            }
            break;
        case fileIn:
            fileByte(byte);
            break;
        default:
            break;
    }
}

void LoopProcedures::talked(const Step& step, bool answered, int count) {
    if (step.scripted) {
        return;
    }
    switch (step.purpose) {
        case status:
            statusRead(step.address, answered);
            break;
        case keys:
            // Display text follows the keys: it goes to the device that was last read for them,
            // until a new set-up returns it to the PC.
            loop.displayAddress = step.address;
            if (count > 0) {
                report.keysRead(step.address, roundKeys,
                                std::min(count, static_cast<int>(sizeof roundKeys)));
            }
            break;
        case fileIn:
            fileRound(answered, count);
            break;
        default:
            break;
    }
}

// Gives the next byte of a stream, or -1 at its end. Display text is taken out of its queue and
// ignores the index; the line and the file are read by index and stay unchanged.
int LoopProcedures::streamByte(const Step& step, int index) {
    switch (step.purpose) {
        case displayText:
            return display.take();
        case lineText:
            return lineOut[index] != '\0' ? static_cast<std::uint8_t>(lineOut[index]) : -1;
        case fileOut:
            return index < files.file(sendIndex).size ? files.bytes(sendIndex)[index] : -1;
        default:
            return -1;
    }
}

void LoopProcedures::decide(const Step& step) {
    switch (step.purpose) {
        case setUpDone:
            setUpFinished();
            break;
        case fileDone:
            fileFinished();
            break;
        case localDone:
            loop.remoteHeld = false;
            gateDisplay();
            end(nullptr);
            break;
        case commandDone:
            end(nullptr);
            break;
        default:
            break;
    }
}

void LoopProcedures::frameLost() {
    note("a frame was lost: nothing takes the frames out");
}

void LoopProcedures::note(const char* format, ...) {
    char text[160];
    va_list arguments;
    // Text beyond 159 characters is cut off.
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    report.note(text);
}

}  // namespace handheld
