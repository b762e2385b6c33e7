// The simulated handheld, the loop's controller. It originates one frame at a
// time and goes on when the frame, or the talker's answer to it, has come
// round the loop:
//
//   set-up     IFC; AAU; AAD 1: each device takes an address and passes
//              AAD n+1 on, so the AAD that returns counts the devices. Then
//              TAD n, SDI (the device's ID text until ETO), UNT for each. The
//              PC is the first device whose ID starts with "PC".
//   polling    an IDY on every idle tick; a service-request bit on it, or on
//              a data frame that comes back, starts a serial poll: TAD n,
//              SST (a status byte, ETO); with 0x40 set: SDA and the keys
//              until ETO; UNT.
//   display    LAD pc, the text as data frames, UNL. Not while the PC is held
//              in remote state: it would take the text for a file.
//   talkers    a talker's data frames are recorded and passed on; its ETO or
//              ETE ends the transfer, and the ready frame coming back as it
//              was sent means that nobody talked.
//   commands   keys are edited and echoed (line_editor.cpp); Enter runs the
//              line, see `commandHelp`.
//
// A frame that stays away for `Timing::answerTimeout` idle ticks is taken as
// lost: the controller sets the loop up again.
//
// Not modelled: parallel poll, more than one loop (a loop number in a copy
// command is accepted and means this loop), the END bit of data frames, and
// the real loop's timing.
#include "handheld/controller.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace handheld {

namespace {

using wire::Frame;
namespace frames = wire::frames;

constexpr const char* commandHelp[] = {
    "copyNAME to:N[:L]  send file NAME to device N",
    "copy:N[:L]         read a file from device N",
    "dir                list the files here",
    "del NAME           remove file NAME",
    "put NAME [DOS]     the PC stores NAME as file DOS",
    "get DOS            fetch file DOS from the PC",
    "dos LINE           the PC runs the DOS command LINE",
    "loop D             the PC is on loop D (1-3)",
    "log [FILE]         the PC logs the display to FILE",
    "prt on|off         the PC's printer mode",
    "dcl, sdc           clear all devices, the PC",
    "remote, local      the PC's remote and local state",
    "devs, setup        list the loop, set it up again",
    "cls                clear the display",
    "help               this list",
};

constexpr std::uint8_t serviceStatusBit = 0x40;

// The PC's services, by the secondary address of the DDL or DDT that asks.
constexpr std::uint8_t ddlUpload = 0;
constexpr std::uint8_t ddlPrinterOn = 1;
constexpr std::uint8_t ddlPrinterOff = 2;
constexpr std::uint8_t ddlHostCommand = 3;
constexpr std::uint8_t ddlSelectLoop = 4;
constexpr std::uint8_t ddlDisplayLog = 5;
constexpr std::uint8_t ddtDownload = 0;
constexpr int scriptChunk = 32;
constexpr int wordSize = 16;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

const char* skipSpaces(const char* text) {
    while (*text == ' ') {
        ++text;
    }
    return text;
}

// Case-insensitive prefix test.
bool startsWith(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (upper(*text) != upper(*prefix)) {
            return false;
        }
    }
    return true;
}

bool equalWord(const char* a, const char* b) {
    return startsWith(a, b) && a[std::strlen(b)] == '\0';
}

// Copies the text up to a space (or the end) into `word`; false when it is
// longer than `size` - 1. Gives the text after it.
const char* takeWord(const char* text, char* word, int size, bool& fits) {
    int length = 0;
    fits = true;
    for (; *text != '\0' && *text != ' '; ++text) {
        if (length < size - 1) {
            word[length++] = *text;
        } else {
            fits = false;
        }
    }
    word[length] = '\0';
    return text;
}

// "N" or "N:L" with L of 1 to 3, then nothing but spaces. N may be negative:
// an unset address is typed as -1.
bool parseDevice(const char* text, int& address) {
    const bool negative = *text == '-';
    if (negative) {
        ++text;
    }
    if (*text < '0' || *text > '9') {
        return false;
    }
    int value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value < 1000) {
            value = value * 10 + (*text - '0');
        }
    }
    if (*text == ':') {
        if (text[1] < '1' || text[1] > '3') {
            return false;
        }
        text += 2;
    }
    address = negative ? -value : value;
    return *skipSpaces(text) == '\0';
}

bool sameClass(Frame sent, Frame returned) {
    if (wire::isData(sent)) {
        return wire::isData(returned);
    }
    if (wire::isIdentify(sent)) {
        return wire::isIdentify(returned);
    }
    return (sent & wire::classMask) == (returned & wire::classMask);
}

bool isTalkRequest(Frame frame) {
    return wire::isReady(frame) && wire::frameByte(frame) >= frames::SDA &&
           wire::frameByte(frame) <= frames::SAI;
}

Frame listen(int address) {
    return wire::commandFrame(static_cast<std::uint8_t>(frames::LAD | address));
}
Frame talk(int address) {
    return wire::commandFrame(static_cast<std::uint8_t>(frames::TAD | address));
}

}  // namespace

void Controller::DisplayOut::show(std::uint8_t byte) {
    State& state = controller.state;
    if (controller.observer != nullptr) {
        controller.observer->displayed(byte);
    }
    if (escapePending) {
        escapePending = false;
        if (byte == display::clearScreen || byte == display::home) {
            state.atLineStart = true;
        }
    } else if (byte == display::escape) {
        escapePending = true;
    } else if (byte == '\n') {
        state.atLineStart = true;
    } else if (byte >= 0x20 && byte < 0x7F) {
        state.atLineStart = false;
    }
    if (controller.displayReachable()) {
        controller.displayText.push(byte);
    }
}

Controller::Controller() : Controller(Timing{}) {}

Controller::Controller(const Timing& newTiming) : timing(newTiming) {
    reset();
}

void Controller::reset() {
    out.clear();
    plan.clear();
    scriptFrames.clear();
    displayText.clear();
    pendingKeys.clear();
    clearLogs();
    files.reset();
    lineEditor.reset();
    displayOut.reset();
    state = State{};
}

void Controller::clearLogs() {
    frameLog.clear();
    scriptLog.clear();
    keyLog.clear();
}

// ---- The loop side -------------------------------------------------------

void Controller::frameArrived(Frame frame) {
    frame &= wire::frameMask;
    frameLog.add(frame);
    if (!state.active || !state.awaiting) {
        stray(frame);
        schedule();
        return;
    }
    state.quietTicks = 0;
    if (state.current.tag == script) {
        scriptLog.add(frame);
    }
    switch (state.current.kind) {
        case Kind::send:
            if (sameClass(state.current.frame, frame)) {
                sent(frame);
            } else {
                stray(frame);
            }
            break;
        case Kind::talk:
            if (wire::isData(frame)) {
                noticeRequest(frame);
                emit(frame);
                talkByte(wire::frameByte(frame));
            } else if (wire::isReady(frame)) {
                talked(frame);
            }
            break;
        case Kind::display:
        case Kind::line:
        case Kind::file:
            if (wire::isData(frame)) {
                noticeRequest(frame);
                streamed();
            }
            break;
        case Kind::wait:
        case Kind::decide:
            break;
    }
    schedule();
}

bool Controller::nextFrame(Frame& frame) {
    if (out.empty()) {
        return false;
    }
    frame = out.pop();
    return true;
}

void Controller::idle() {
    state.started = true;
    if (state.active && state.current.kind == Kind::wait) {
        finish();
    } else if (state.active && state.awaiting && ++state.quietTicks > timing.answerTimeout) {
        abandon("no answer from the loop");
    }
    if (state.retryCountdown > 0) {
        --state.retryCountdown;
    }
    if (timing.presenceCheck > 0 && state.setUp && ++state.presenceTicks >= timing.presenceCheck) {
        state.presenceTicks = 0;
        state.serviceRequested = true;
    }
    state.pollDue = true;
    schedule();
}

void Controller::schedule() {
    while (!state.active) {
        if (plan.empty()) {
            planNext();
            if (plan.empty()) {
                return;
            }
        }
        start(plan.pop());
    }
}

// What to do next when nothing is under way, most urgent first.
void Controller::planNext() {
    if (!state.started) {
        return;
    }
    if (!scriptFrames.empty()) {
        for (int i = 0; i < scriptChunk && !scriptFrames.empty(); ++i) {
            const Frame frame = scriptFrames.pop();
            add(isTalkRequest(frame) ? Kind::talk : Kind::send, script, frame);
        }
        return;
    }
    if (state.setUpWanted && state.retryCountdown == 0) {
        planSetUp();
        return;
    }
    for (;;) {
        if (!displayText.empty()) {
            if (displayReachable()) {
                planDisplayFlush();
                return;
            }
            displayText.clear();
        }
        if (pendingKeys.empty()) {
            break;
        }
        processKeys();
        if (!plan.empty()) {
            return;
        }
    }
    if (!state.setUp) {
        return;
    }
    if (state.serviceRequested) {
        planServicePoll();
        return;
    }
    if (state.pollDue) {
        state.pollDue = false;
        add(Kind::send, poll, wire::identifyFrame(frames::IDY));
    }
}

void Controller::add(Kind kind, Tag tag, Frame frame, int address) {
    plan.push(Step{kind, tag, static_cast<std::uint8_t>(address), frame});
}

void Controller::start(const Step& step) {
    state.current = step;
    state.active = true;
    state.awaiting = true;
    state.quietTicks = 0;
    state.streamIndex = 0;
    state.talkCount = 0;
    switch (step.kind) {
        case Kind::send:
        case Kind::talk:
            emit(step.frame);
            break;
        case Kind::display:
        case Kind::line:
        case Kind::file:
            sendStreamByte();
            break;
        case Kind::wait:
            state.awaiting = false;
            break;
        case Kind::decide:
            finish();
            decide(step.tag);
            break;
    }
}

void Controller::finish() {
    state.active = false;
    state.awaiting = false;
}

void Controller::emit(Frame frame) {
    if (!out.push(frame)) {
        note("a frame was lost: nothing takes the frames out");
    }
}

void Controller::noticeRequest(Frame frame) {
    if ((frame & wire::serviceRequestBit) != 0) {
        state.serviceRequested = true;
    }
}

// A frame that belongs to no step: a talker's after its transfer was given
// up is passed on, so the talker can finish; anything else is dropped.
void Controller::stray(Frame frame) {
    if (!state.talkerAbandoned) {
        return;
    }
    if (wire::isData(frame)) {
        emit(frame);
    } else if (wire::isReady(frame) &&
               (wire::frameByte(frame) == frames::ETO || wire::frameByte(frame) == frames::ETE)) {
        state.talkerAbandoned = false;
    }
}

void Controller::abandon(const char* reason) {
    note("%s", reason);
    state.talkerAbandoned = state.current.kind == Kind::talk;
    finish();
    plan.clear();
    scriptFrames.clear();
    files.dropIncoming();
    state.setUp = false;
    retrySetUp();
}

void Controller::retrySetUp() {
    state.setUpWanted = true;
    state.retryCountdown = timing.setUpRetry;
}

void Controller::sent(Frame returned) {
    finish();
    if (state.current.tag == addressing) {
        addressed(returned);
    } else if (state.current.tag == poll) {
        noticeRequest(returned);
    }
}

void Controller::talked(Frame end) {
    const bool answered = end != state.current.frame;
    const Step step = state.current;
    finish();
    switch (step.tag) {
        case status:
            statusRead(step.address, answered);
            break;
        case keys:
            state.displayAddress = step.address;
            if (observer != nullptr && state.talkCount > 0) {
                observer->keysRead(step.address, roundKeys,
                                   std::min(state.talkCount, static_cast<int>(sizeof roundKeys)));
            }
            break;
        case fileIn:
            fileRound(answered);
            break;
        default:
            break;
    }
}

void Controller::talkByte(std::uint8_t byte) {
    const int index = state.talkCount++;
    switch (state.current.tag) {
        case identity: {
            char* id = state.deviceIds[state.current.address - 1];
            const std::size_t length = std::strlen(id);
            if (byte != '\r' && byte != '\n' && length + 1 < deviceIdSize) {
                id[length] = static_cast<char>(byte);
            }
            break;
        }
        case status:
            if (index == 0) {
                state.statusByte = byte;
            }
            break;
        case keys:
            if (!pendingKeys.push(byte)) {
                note("a key was lost: too many keys wait");
            }
            keyLog.add(byte);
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

// A data frame of the step came back: the next one, or the step is done.
void Controller::streamed() {
    ++state.streamIndex;
    sendStreamByte();
}

// Sends the stream's byte at the step's index, or ends the step.
void Controller::sendStreamByte() {
    int next = -1;
    switch (state.current.kind) {
        case Kind::display:
            if (!displayText.empty()) {
                next = displayText.pop();
            }
            break;
        case Kind::line:
            if (state.lineOut[state.streamIndex] != '\0') {
                next = static_cast<std::uint8_t>(state.lineOut[state.streamIndex]);
            }
            break;
        case Kind::file:
            if (state.streamIndex < files.file(state.sendIndex).size) {
                next = files.bytes(state.sendIndex)[state.streamIndex];
            }
            break;
        default:
            break;
    }
    if (next < 0) {
        finish();
    } else {
        emit(wire::dataFrame(static_cast<std::uint8_t>(next)));
    }
}

void Controller::decide(Tag tag) {
    switch (tag) {
        case setUpDone:
            setUpFinished();
            break;
        case fileDone:
            fileFinished();
            break;
        case localDone:
            state.remoteHeld = false;
            prompt();
            break;
        case commandDone:
            prompt();
            break;
        default:
            break;
    }
}

// ---- Set-up and polling --------------------------------------------------

void Controller::planSetUp() {
    state.setUpWanted = false;
    state.setUp = false;
    state.pc = -1;
    state.devices = 0;
    std::memset(state.deviceIds, 0, sizeof state.deviceIds);
    state.remoteHeld = false;
    state.serviceRequested = false;
    addCommand(frames::IFC);
    addCommand(frames::AAU);
    add(Kind::send, addressing, wire::readyFrame(frames::AAD | 1));
}

void Controller::addressed(Frame returned) {
    const std::uint8_t byte = wire::frameByte(returned);
    if (!wire::isReady(returned) || (byte & 0xE0) != frames::AAD || (byte & 0x1F) == 0) {
        note("set-up: the addresses did not come back");
        retrySetUp();
        return;
    }
    // AAD 31 also comes back when the 30 addresses ran out.
    state.devices = (byte & 0x1F) - 1;
    for (int address = 1; address <= state.devices; ++address) {
        add(Kind::send, plain, talk(address));
        add(Kind::talk, identity, wire::readyFrame(frames::SDI), address);
        addCommand(frames::UNT);
    }
    add(Kind::decide, setUpDone);
}

void Controller::setUpFinished() {
    for (int address = 1; address <= state.devices && state.pc < 0; ++address) {
        if (startsWith(state.deviceIds[address - 1], "PC")) {
            state.pc = address;
        }
    }
    if (state.pc < 0) {
        note("loop: %d device%s, no PC", state.devices, state.devices == 1 ? "" : "s");
        retrySetUp();
        return;
    }
    state.setUp = true;
    state.displayAddress = state.pc;
    state.presenceTicks = 0;
    note("loop: %d device%s, PC at %d (%s)", state.devices, state.devices == 1 ? "" : "s", state.pc,
         state.deviceIds[state.pc - 1]);
    displayOut.show(display::escape);
    displayOut.show(display::cursorOn);
    prompt();
    lineEditor.redraw(displayOut);
}

void Controller::planServicePoll() {
    state.serviceRequested = false;
    if (state.devices > 0) {
        planStatus(1);
    }
}

void Controller::planStatus(int address) {
    state.statusByte = 0;
    add(Kind::send, plain, talk(address));
    add(Kind::talk, status, wire::readyFrame(frames::SST), address);
}

void Controller::statusRead(int address, bool answered) {
    if (answered && (state.statusByte & serviceStatusBit) != 0) {
        add(Kind::talk, keys, wire::readyFrame(frames::SDA), address);
        addCommand(frames::UNT);
        return;
    }
    addCommand(frames::UNT);
    if (!answered && address == state.pc) {
        note("the PC at %d does not answer", address);
        state.setUpWanted = true;
        return;
    }
    if (address < state.devices) {
        planStatus(address + 1);
    }
}

// ---- Files from a talker -------------------------------------------------

void Controller::planFileRead(int address) {
    state.fileAddress = address;
    state.fileReceived = 0;
    state.fileExpected = headerSize;
    state.fileStoring = false;
    state.fileNotFound = false;
    state.fileAnswered = true;
    state.emptyRounds = 0;
    files.dropIncoming();
    add(Kind::send, plain, talk(address));
    add(Kind::talk, fileIn, wire::readyFrame(frames::SDA), address);
}

void Controller::fileByte(std::uint8_t byte) {
    if (state.fileReceived < headerSize) {
        state.header[state.fileReceived++] = byte;
        if (state.fileReceived < headerSize) {
            return;
        }
        if (isNotFoundHeader(state.header)) {
            state.fileNotFound = true;
            return;
        }
        // The block count is trusted only as far as it makes sense.
        const std::uint32_t blocks = headerBlocks(state.header);
        const std::uint32_t limit = 0x7FFF;
        state.fileExpected =
            headerSize + static_cast<std::int32_t>(blocks < limit ? blocks : limit) * blockSize;
        state.fileStoring = files.beginIncoming(state.header);
        for (int i = 0; state.fileStoring && i < headerSize; ++i) {
            files.appendIncoming(state.header[i]);
        }
        return;
    }
    if (state.fileReceived < state.fileExpected) {
        ++state.fileReceived;
        if (state.fileStoring) {
            files.appendIncoming(byte);
        }
    }
}

// The header has come, and the whole file or the not-found answer.
bool Controller::fileComplete() const {
    return state.fileReceived >= headerSize &&
           (state.fileNotFound || state.fileReceived >= state.fileExpected);
}

void Controller::fileRound(bool answered) {
    if (!answered || fileComplete()) {
        state.fileAnswered = answered;
        addCommand(frames::UNT);
        add(Kind::decide, fileDone);
        return;
    }
    if (state.talkCount > 0) {
        state.emptyRounds = 0;
    } else if (++state.emptyRounds > timing.emptyReads) {
        addCommand(frames::UNT);
        add(Kind::decide, fileDone);
        return;
    } else {
        add(Kind::wait);
    }
    add(Kind::talk, fileIn, wire::readyFrame(frames::SDA), state.fileAddress);
}

void Controller::fileFinished() {
    char name[nameSize + 1];
    headerName(state.header, name);
    if (!fileComplete()) {
        files.dropIncoming();
        if (!state.fileAnswered || state.fileReceived == 0) {
            error("no answer from device %d", state.fileAddress);
        } else {
            error("file %s broken off", state.fileRequest);
        }
    } else if (state.fileNotFound) {
        error("no file %s", state.fileRequest);
    } else if (!state.fileStoring) {
        error("no room for %s", name);
    } else {
        files.commitIncoming();
        note("stored %s: %s, %u blocks", name, typeName(headerType(state.header)),
             static_cast<unsigned>(headerBlocks(state.header)));
        prompt();
    }
}

// ---- Keys and the command line -------------------------------------------

void Controller::typeKeys(const char* text) {
    queueKeys(text);
    schedule();
}

void Controller::typeLine(const char* line) {
    queueKeys(line);
    pendingKeys.push('\r');
    schedule();
}

void Controller::queueKeys(const char* text) {
    for (; *text != '\0'; ++text) {
        pendingKeys.push(static_cast<std::uint8_t>(*text));
    }
}

void Controller::showText(const char* text) {
    show(text);
    schedule();
}

void Controller::sendFrames(const Frame* frameList, int count) {
    for (int i = 0; i < count; ++i) {
        scriptFrames.push(frameList[i] & wire::frameMask);
    }
    schedule();
}

bool Controller::busy() const {
    return state.active || !plan.empty() || !scriptFrames.empty() || !pendingKeys.empty() ||
           (!displayText.empty() && displayReachable());
}

// Keys are taken only while nothing else is planned, so a command's frames
// go out before the keys typed after it are echoed.
void Controller::processKeys() {
    while (!pendingKeys.empty() && plan.empty()) {
        const LineEditor::Event event = lineEditor.key(pendingKeys.pop(), displayOut);
        switch (event) {
            case LineEditor::Event::enter:
                runCommand(lineEditor.entered());
                break;
            case LineEditor::Event::attention:
                prompt();
                break;
            case LineEditor::Event::listCommands:
            case LineEditor::Event::showStatus:
                // A listing under the line, then the line again.
                show("\r\n");
                if (event == LineEditor::Event::listCommands) {
                    listCommands();
                } else {
                    listDevices();
                }
                prompt();
                lineEditor.redraw(displayOut);
                break;
            case LineEditor::Event::none:
                break;
        }
    }
}

void Controller::planDisplayFlush() {
    if (displayText.empty() || !displayReachable()) {
        return;
    }
    add(Kind::send, plain, listen(state.displayAddress));
    add(Kind::display);
    addCommand(frames::UNL);
}

void Controller::runCommand(const char* line) {
    // The echo goes before anything the command sends.
    planDisplayFlush();
    const char* text = skipSpaces(line);
    if (*text == '\0') {
        prompt();
        return;
    }
    if (startsWith(text, "copy")) {
        copyCommand(text + 4);
        return;
    }
    char word[wordSize];
    bool fits = true;
    const char* argument = skipSpaces(takeWord(text, word, wordSize, fits));
    char trimmed[LineEditor::capacity + 1];
    std::snprintf(trimmed, sizeof trimmed, "%s", argument);
    for (std::size_t length = std::strlen(trimmed); length > 0 && trimmed[length - 1] == ' ';) {
        trimmed[--length] = '\0';
    }
    if (equalWord(word, "help")) {
        listCommands();
    } else if (equalWord(word, "dir")) {
        listStore();
    } else if (equalWord(word, "devs")) {
        listDevices();
    } else if (equalWord(word, "cls")) {
        displayOut.show(display::escape);
        displayOut.show(display::clearScreen);
    } else if (equalWord(word, "del")) {
        if (!files.remove(trimmed)) {
            error("no file %s", trimmed);
            return;
        }
    } else if (equalWord(word, "setup")) {
        state.setUpWanted = true;
        state.retryCountdown = 0;
        return;
    } else {
        if (!fits || !runLoopCommand(word, trimmed)) {
            error("unknown command %s (help lists them)", word);
        }
        return;
    }
    prompt();
}

// The commands that ask the PC for a service, each for the PC whose
// keyboard typed it. False for an unknown word.
bool Controller::runLoopCommand(const char* word, const char* argument) {
    using Run = void (Controller::*)(int pc, const char* argument);
    struct LoopCommand {
        const char* word;
        Run run;
    };
    static constexpr LoopCommand loopCommands[] = {
        {"put", &Controller::putCommand},       {"get", &Controller::getCommand},
        {"dos", &Controller::dosCommand},       {"loop", &Controller::loopCommand},
        {"log", &Controller::logCommand},       {"prt", &Controller::printerCommand},
        {"dcl", &Controller::deviceClear},      {"sdc", &Controller::selectedDeviceClear},
        {"remote", &Controller::remoteCommand}, {"local", &Controller::localCommand},
    };
    for (const LoopCommand& command : loopCommands) {
        if (equalWord(word, command.word)) {
            if (needPc()) {
                (this->*command.run)(state.displayAddress, argument);
            }
            return true;
        }
    }
    return false;
}

void Controller::putCommand(int pc, const char* argument) {
    char name[nameSize + 1];
    bool fits = true;
    const char* dosName = skipSpaces(takeWord(argument, name, sizeof name, fits));
    const int index = fits ? files.find(name) : -1;
    if (index < 0) {
        error("no file %s", name);
        return;
    }
    char defaultName[nameSize + 8];
    std::snprintf(defaultName, sizeof defaultName, "%s.%.3s", files.file(index).name,
                  typeName(files.file(index).type));
    state.sendIndex = index;
    add(Kind::send, plain, listen(pc));
    addCommand(frames::DDL | ddlUpload);
    planLine(*dosName != '\0' ? dosName : defaultName);
    add(Kind::file);
    addCommand(frames::UNL);
    add(Kind::decide, commandDone);
}

// The file read decides the ending.
void Controller::getCommand(int pc, const char* argument) {
    if (*argument == '\0') {
        error("use get DOSNAME");
        return;
    }
    std::snprintf(state.fileRequest, sizeof state.fileRequest, "%s on the PC", argument);
    add(Kind::send, plain, talk(pc));
    addCommand(frames::DDT | ddtDownload);
    add(Kind::send, plain, listen(pc));
    planLine(argument);
    addCommand(frames::UNL);
    planFileRead(pc);
}

void Controller::dosCommand(int pc, const char* argument) {
    if (*argument == '\0') {
        error("use dos COMMAND");
        return;
    }
    planServiceLine(pc, ddlHostCommand, argument);
}

void Controller::loopCommand(int pc, const char* argument) {
    if (argument[0] < '1' || argument[0] > '3' || argument[1] != '\0') {
        error("use loop 1, 2 or 3");
        return;
    }
    planServiceLine(pc, ddlSelectLoop, argument);
}

void Controller::logCommand(int pc, const char* argument) {
    planServiceLine(pc, ddlDisplayLog, argument);
}

// The service's DDL, then its line of text.
void Controller::planServiceLine(int pc, std::uint8_t service, const char* line) {
    add(Kind::send, plain, listen(pc));
    addCommand(static_cast<std::uint8_t>(frames::DDL | service));
    planLine(line);
    addCommand(frames::UNL);
    add(Kind::decide, commandDone);
}

void Controller::printerCommand(int pc, const char* argument) {
    const bool on = equalWord(argument, "on");
    if (!on && !equalWord(argument, "off")) {
        error("use prt on or prt off");
        return;
    }
    add(Kind::send, plain, listen(pc));
    addCommand(static_cast<std::uint8_t>(frames::DDL | (on ? ddlPrinterOn : ddlPrinterOff)));
    addCommand(frames::UNL);
    add(Kind::decide, commandDone);
}

void Controller::deviceClear(int, const char*) {
    addCommand(frames::DCL);
    add(Kind::decide, commandDone);
}

void Controller::selectedDeviceClear(int pc, const char*) {
    add(Kind::send, plain, listen(pc));
    addCommand(frames::SDC);
    addCommand(frames::UNL);
    add(Kind::decide, commandDone);
}

void Controller::remoteCommand(int pc, const char*) {
    // From here on the PC takes what it is sent for a file.
    state.remoteHeld = true;
    addCommand(frames::REN);
    add(Kind::send, plain, listen(pc));
    addCommand(frames::UNL);
    note("the PC at %d is held in remote state", pc);
    add(Kind::decide, commandDone);
}

void Controller::localCommand(int, const char*) {
    addCommand(frames::GTL);
    addCommand(frames::NRE);
    add(Kind::decide, localDone);
}

void Controller::copyCommand(const char* text) {
    const char* rest = skipSpaces(text);
    int address = 0;
    if (*rest == ':') {
        if (!parseDevice(rest + 1, address)) {
            error("use copy:N or copyNAME to:N");
        } else if (validDevice(address)) {
            std::snprintf(state.fileRequest, sizeof state.fileRequest, "from device %d", address);
            planFileRead(address);
        }
        return;
    }
    char name[nameSize + 1];
    bool fits = true;
    rest = skipSpaces(takeWord(rest, name, sizeof name, fits));
    if (!fits || name[0] == '\0' || !startsWith(rest, "to:") || !parseDevice(rest + 3, address)) {
        error("use copy:N or copyNAME to:N");
    } else if (validDevice(address)) {
        copyTo(name, address);
    }
}

void Controller::copyTo(const char* name, int address) {
    const int index = files.find(name);
    if (index < 0) {
        error("no file %s", name);
        return;
    }
    state.sendIndex = index;
    add(Kind::send, plain, listen(address));
    add(Kind::file);
    addCommand(frames::UNL);
    add(Kind::decide, commandDone);
}

bool Controller::needPc() {
    if (!state.setUp) {
        error("no PC on the loop");
        return false;
    }
    return true;
}

bool Controller::validDevice(int address) {
    if (!state.setUp || address < 1 || address > state.devices) {
        error("no device %d on the loop", address);
        return false;
    }
    return true;
}

void Controller::planLine(const char* text) {
    std::snprintf(state.lineOut, sizeof state.lineOut, "%s\r\n", text);
    add(Kind::line);
}

void Controller::listCommands() {
    for (const char* line : commandHelp) {
        show(line);
        show("\r\n");
    }
}

void Controller::listStore() {
    for (int i = 0; i < files.count(); ++i) {
        const StoredFile& file = files.file(i);
        showf("%-10s %-7s %3d blocks\r\n", file.name, typeName(file.type),
              (file.size - headerSize) / blockSize);
    }
    showf("%d files, %d bytes free\r\n", files.count(), static_cast<int>(files.freeBytes()));
}

void Controller::listDevices() {
    if (!state.setUp) {
        show("the loop is not set up\r\n");
        return;
    }
    for (int address = 1; address <= state.devices; ++address) {
        showf("%2d %s%s\r\n", address, state.deviceIds[address - 1],
              address == state.displayAddress ? " (display)" : "");
    }
}

void Controller::showf(const char* format, ...) {
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    show(text);
}

// An error answer starts with a display command: a PC waiting for a file
// header takes an ESC for the handheld's display instead of a file.
void Controller::error(const char* format, ...) {
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (!state.atLineStart) {
        show("\r\n");
    }
    displayOut.show(display::escape);
    displayOut.show(display::clearToEnd);
    showf("ERROR: %s\r\n", text);
    note("ERROR: %s", text);
    prompt();
}

void Controller::prompt() {
    if (!state.atLineStart) {
        show("\r\n");
    }
    show(">");
}

void Controller::note(const char* format, ...) {
    if (observer == nullptr) {
        return;
    }
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    observer->note(text);
}

}  // namespace handheld
