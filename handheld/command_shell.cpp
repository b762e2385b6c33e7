#include "handheld/command_shell.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace handheld {

namespace {

constexpr int wordSize = 16;
// Idle ticks a program read takes to start: half a second, so that the
// set-up a user starts with F3 is done within two seconds of the key even
// when the handheld saw the PC's offer only at its next status poll, a
// second later.
constexpr int bootStart = 50;

// Folds a to z only; other characters, accented ones included, compare as they are.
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
    // A text shorter than the prefix fails at its terminator, so nothing past its end is read.
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (upper(*text) != upper(*prefix)) {
            return false;
        }
    }
    return true;
}

bool equalWord(const char* a, const char* b) {
    // The index is in bounds because startsWith has already matched that many characters of `a`.
    return startsWith(a, b) && a[std::strlen(b)] == '\0';
}

// Copies the text up to a space (or the end) into `word`; `fits` is false
// when it is longer than `size` - 1. Gives the text after it.
const char* takeWord(const char* text, char* word, int size, bool& fits) {
    // The whole word is passed over even when only its start fits, so the caller goes on at the
    // next argument and not in the middle of a name. `size` must be at least 1 for the terminator.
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
        // Digits are dropped once the value has four of them, so a long number cannot overflow:
        // "12345" gives 1234, and no input gives more than 9999.
        if (value < 1000) {
            value = value * 10 + (*text - '0');
        }
    }
    if (*text == ':') {
        // For "3:" this reads the terminator, which is below '1', and the text is refused. The
        // digit after the colon is checked but not handed back: "3:2" gives address 3.
        if (text[1] < '1' || text[1] > '3') {
            return false;
        }
        text += 2;
    }
    // Set before the check for trailing text, so the caller's `address` may have changed even when
    // the result is false.
    address = negative ? -value : value;
    return *skipSpaces(text) == '\0';
}

}  // namespace

// runStatement takes the first entry that matches. A prefix entry gets the text right behind its
// word, as "copyNAME" has no space there; a word entry gets the trimmed argument. An empty help
// text marks a command that its neighbour's line already describes. "reset" means the overload
// with an argument, chosen by the type of the member pointer.
const CommandShell::Command CommandShell::commands[] = {
    {"copy", Match::prefix, Needs::nothing, &CommandShell::copy,
     "copyNAME to:N[:L]  send file NAME to device N\r\n"
     "copy:N[:L]         read a file from device N"},
    {"dir", Match::word, Needs::nothing, &CommandShell::dir,
     "dir                list the files here"},
    {"del", Match::word, Needs::nothing, &CommandShell::del, "del NAME           remove file NAME"},
    {"put", Match::word, Needs::pc, &CommandShell::put,
     "put NAME [DOS]     the PC stores NAME as file DOS"},
    {"get", Match::word, Needs::pc, &CommandShell::get,
     "get DOS            fetch file DOS from the PC"},
    {"dos", Match::word, Needs::pc, &CommandShell::dos,
     "dos LINE           the PC runs the DOS command LINE"},
    {"loop", Match::word, Needs::pc, &CommandShell::loopSelect,
     "loop D             the PC is on loop D (1-3)"},
    {"log", Match::word, Needs::pc, &CommandShell::log,
     "log [FILE]         the PC logs the display to FILE"},
    {"prt", Match::word, Needs::pc, &CommandShell::printer,
     "prt on|off         the PC's printer mode"},
    {"dcl", Match::word, Needs::pc, &CommandShell::deviceClear,
     "dcl, sdc           clear all devices, the PC"},
    {"sdc", Match::word, Needs::pc, &CommandShell::selectedDeviceClear, ""},
    {"remote", Match::word, Needs::pc, &CommandShell::remote,
     "remote, local      the PC's remote and local state"},
    {"local", Match::word, Needs::pc, &CommandShell::local, ""},
    {"devs", Match::word, Needs::nothing, &CommandShell::devs,
     "devs, setup        list the loop, set it up again"},
    {"setup", Match::word, Needs::nothing, &CommandShell::setup, ""},
    {"reset", Match::word, Needs::nothing, &CommandShell::reset,
     "RESET SIRAL        set the loop up again"},
    {"run", Match::word, Needs::pc, &CommandShell::runProgram,
     "RUN NAME:PC        copy program NAME from the PC (or :N) and run it\r\n"
     "A @ B              A, then B once A has ended"},
    {"cls", Match::word, Needs::nothing, &CommandShell::cls,
     "cls                clear the display"},
    {"help", Match::word, Needs::nothing, &CommandShell::help, "help               this list"},
};

void CommandShell::reset() {
    lineEditor.reset();
    pendingKeys.clear();
    pc = -1;
    wholeLineTyped = false;
    echoSkipped = false;
    commandLine[0] = '\0';
    commandOpen = false;
    freshLineWanted = false;
    failedCommands = 0;
    statements[0] = '\0';
    nextStatement = 0;
    program[0] = '\0';
}

// Only queues the keys; nothing runs before the next processKeys.
void CommandShell::queueKeys(const char* text) {
    for (; *text != '\0'; ++text) {
        pendingKeys.push(static_cast<std::uint8_t>(*text));
    }
}

void CommandShell::typeOnFreshLine(const char* text) {
    freshLineWanted = true;
    queueKeys(text);
}

void CommandShell::processKeys() {
    while (!pendingKeys.empty() && !loop.engine().planned()) {
        if (freshLineWanted) {
            freshLineWanted = false;
            if (lineEditor.abandon(display)) {
                prompt();
            }
        }
        const LineEditor::Event event = lineEditor.key(pendingKeys.pop(), display);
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
                display.show("\r\n");
                if (event == LineEditor::Event::listCommands) {
                    listCommands();
                } else {
                    listDevices();
                }
                prompt();
                lineEditor.redraw(display);
                break;
            case LineEditor::Event::none:
                break;
        }
    }
}

// Text the handheld writes on its own, not in answer to keys just read, may
// reach a PC that is typing a command into it and skips the echo up to the
// first line feed: so it holds none. A display that shows a prompt keeps it.
// Between the statements of a line nothing is shown.
void CommandShell::loopReady() {
    // Also called when no command is open; statementEnded then only clears the statement state.
    if (!moreStatements()) {
        display.show(display::escape);
        display.show(display::cursorOn);
        if (display.atLineStart()) {
            display.show(">");
            lineEditor.redraw(display);
        }
    }
    statementEnded(nullptr);
}

// The end of a command's procedure, written on the handheld's own: no line
// feed either. A PC that typed a transfer command skipped its echo, and
// whatever came since it emptied its queue: its row may show the prompt the
// command was typed at, or nothing. The prompt then takes the row's start.
void CommandShell::finished(const char* failure) {
    // The file read planned by runProgram has succeeded, so the program starts now. The command
    // stays open, and its end comes with a later call.
    if (failure == nullptr && program[0] != '\0') {
        startProgram();
        return;
    }
    // After a failed read the program must not start, nor be left for the end of a later command.
    program[0] = '\0';
    // echoSkipped is left as it is here, since it belongs to the whole line and is needed when the
    // last statement ends.
    if (failure == nullptr && moreStatements()) {
        statementEnded(nullptr);
        return;
    }
    if (failure != nullptr) {
        char line[176];
        std::snprintf(line, sizeof line, "ERROR: %s", failure);
        note(line);
    }
    if (echoSkipped) {
        display.show("\r");
    }
    if (failure != nullptr) {
        display.show(display::escape);
        display.show(display::clearToEnd);
        display.showf("ERROR: %s >", failure);
    } else if (echoSkipped) {
        display.show(display::escape);
        display.show(display::clearToEnd);
        display.show(">");
    } else if (display.atLineStart()) {
        display.show(">");
    }
    echoSkipped = false;
    statementEnded(failure);
}

// The keys must be in pendingKeys already and not yet processed, as the sizes are compared.
// "copy:3" with its carriage return is 7 keys: with 7 waiting and an empty editor line it counts
// as typed by a program. With older keys still waiting, or a second carriage return in the same
// read, it does not.
void CommandShell::keysRead(const std::uint8_t* keys, int count) {
    // A whole line in one read, at an empty line: typed by a program.
    wholeLineTyped = count > 0 && keys[count - 1] == '\r' &&
                     std::memchr(keys, '\r', static_cast<std::size_t>(count - 1)) == nullptr &&
                     pendingKeys.size() == count && lineEditor.length() == 0;
}

void CommandShell::runCommand(const char* line) {
    // The echo goes before anything the command sends.
    loop.planDisplay();
    const char* text = skipSpaces(line);
    // A PC that types a transfer command into the handheld skips its echo.
    echoSkipped = wholeLineTyped && startsWith(text, "copy");
    // Holds for one line only; the next one has to be recognised by keysRead again.
    wholeLineTyped = false;
    // An empty line opens no command, so the observer hears nothing of it.
    if (*text == '\0') {
        prompt();
        return;
    }
    // Two copies: commandLine stays whole for the observer's report, while `statements` is worked
    // through and cleared.
    std::snprintf(commandLine, sizeof commandLine, "%s", text);
    commandOpen = true;
    std::snprintf(statements, sizeof statements, "%s", text);
    nextStatement = 0;
    runNextStatement();
}

// nextStatement never passes the terminator, because the extra step in runNextStatement is taken
// only over an "@" that was found. After ended or reset both are zero, and the answer is false.
bool CommandShell::moreStatements() const {
    return statements[nextStatement] != '\0';
}

// The statements of a line are parted by "@".
void CommandShell::runNextStatement() {
    const char* start = statements + nextStatement;
    const char* end = std::strchr(start, '@');
    const int length =
        end != nullptr ? static_cast<int>(end - start) : static_cast<int>(std::strlen(start));
    // Moved on before the statement runs, because a statement that ends at once calls back into
    // this method for the next one. For "dir@cls" it goes from 0 to 4, then to 7, the terminator.
    nextStatement += end != nullptr ? length + 1 : length;
    // A copy of its own, ended where the "@" stood; it also stays intact when an error clears
    // `statements` while the command still uses its argument.
    char statement[LineEditor::capacity + 1];
    std::snprintf(statement, sizeof statement, "%.*s", length, start);
    runStatement(skipSpaces(statement));
}

// Statements that end at once nest here: this call runs the next one, which may come back here
// before the first returns. The depth is bounded by the number of "@" in the line.
void CommandShell::statementEnded(const char* failure) {
    if (failure == nullptr && commandOpen && moreStatements()) {
        runNextStatement();
    } else {
        ended(failure);
    }
}

// An empty statement, as between two "@" in a row, matches no entry and ends in the unknown
// command error.
void CommandShell::runStatement(const char* text) {
    char word[wordSize];
    bool fits = true;
    const char* argument = skipSpaces(takeWord(text, word, wordSize, fits));
    char trimmed[LineEditor::capacity + 1];
    std::snprintf(trimmed, sizeof trimmed, "%s", argument);
    for (std::size_t length = std::strlen(trimmed); length > 0 && trimmed[length - 1] == ' ';) {
        trimmed[--length] = '\0';
    }
    for (const Command& command : commands) {
        if (command.match == Match::prefix && startsWith(text, command.word)) {
            (this->*command.run)(text + std::strlen(command.word));
        } else if (command.match == Match::word && fits && equalWord(word, command.word)) {
            // The check is for a loop that is set up; only then is displayAddress taken as the
            // address for the PC's services.
            if (command.needs == Needs::pc && !loop.state().setUp) {
                error("no PC on the loop");
                return;
            }
            pc = loop.state().displayAddress;
            (this->*command.run)(trimmed);
        } else {
            continue;
        }
        // A procedure, and the set-up, end later.
        if (!loop.asking() && !loop.setUpDue() && commandOpen) {
            // Skipped when the command has failed: error has closed the line by then, and
            // commandOpen is false.
            statementEnded(nullptr);
        }
        return;
    }
    error("unknown command %s (help lists them)", word);
}

// ---- Commands on the handheld itself -------------------------------------

void CommandShell::help(const char*) {
    listCommands();
    prompt();
}

void CommandShell::dir(const char*) {
    for (int i = 0; i < files.count(); ++i) {
        const StoredFile& file = files.file(i);
        // The header is not counted, and the division drops a part of a block.
        display.showf("%-10s %-7s %3d blocks\r\n", file.name, typeName(file.type),
                      (file.size - headerSize) / blockSize);
    }
    display.showf("%d files, %d bytes free\r\n", files.count(),
                  static_cast<int>(files.freeBytes()));
    prompt();
}

void CommandShell::del(const char* argument) {
    if (!files.remove(argument)) {
        error("no file %s", argument);
        return;
    }
    prompt();
}

void CommandShell::devs(const char*) {
    listDevices();
    prompt();
}

void CommandShell::cls(const char*) {
    display.show(display::escape);
    display.show(display::clearScreen);
    prompt();
}

// The set-up's end brings the prompt.
void CommandShell::setup(const char*) {
    // While the set-up is due, runStatement leaves the command open; loopReady ends it.
    loop.setUpAgain();
}

void CommandShell::reset(const char* argument) {
    // Asks for the second word, in either case, so that "reset" alone does not address the loop
    // anew.
    if (!equalWord(argument, "siral")) {
        error("use RESET SIRAL");
        return;
    }
    loop.addressAgain();
}

// NAME:PC or NAME:N: the program is read from that device, then run.
void CommandShell::runProgram(const char* argument) {
    // The first colon parts name and device, so "BOOT:3:1" gives the name BOOT and "3:1" for
    // parseDevice. With "pc" parseDevice is not called, and `address` keeps the PC's own from the
    // loop state.
    const char* colon = std::strchr(argument, ':');
    int address = loop.state().pc;
    const int length = colon != nullptr ? static_cast<int>(colon - argument) : 0;
    if (colon == nullptr || length == 0 || length > nameSize ||
        (!equalWord(colon + 1, "pc") && !parseDevice(colon + 1, address))) {
        error("use RUN NAME:PC or RUN NAME:N");
        return;
    }
    if (!validDevice(address)) {
        return;
    }
    // A name in `program` is what tells finished to start the program after the read; it is set
    // only once the request has passed every check.
    std::snprintf(program, sizeof program, "%.*s", length, argument);
    char request[48];
    std::snprintf(request, sizeof request, "%s from device %d", program, address);
    loop.planFileRead(address, request);
}

// The stand-in for the program just read. BOOT, the set-up program a PC
// offers, fetches KEYSET from the PC once it has started.
void CommandShell::startProgram() {
    char name[nameSize + 1];
    std::snprintf(name, sizeof name, "%s", program);
    // Cleared before finished is called below, which would otherwise find the name and start the
    // program again without end.
    program[0] = '\0';
    // With the first four letters matched, index 4 is the terminator or a further letter, so
    // "BOOT2" is not taken for BOOT.
    if (!startsWith(name, "boot") || name[4] != '\0') {
        char line[64];
        std::snprintf(line, sizeof line, "%s is stored; only BOOT runs here", name);
        note(line);
        finished(nullptr);
        return;
    }
    note("BOOT runs: it fetches keyset.bas from the PC");
    // The pause is planned ahead of the download, to stand for the time the program takes to
    // start.
    loop.planPause(bootStart);
    loop.planDownload(loop.state().pc, "keyset.bas");
}

void CommandShell::copy(const char* text) {
    // Two forms: ":3" reads from device 3; "NOTES to:3" sends, with NOTES as the name and the "3"
    // behind "to:" as the device. Spaces after "copy" are allowed in both.
    const char* rest = skipSpaces(text);
    int address = 0;
    if (*rest == ':') {
        if (!parseDevice(rest + 1, address)) {
            error("use copy:N or copyNAME to:N");
        } else if (validDevice(address)) {
            char request[32];
            std::snprintf(request, sizeof request, "from device %d", address);
            loop.planFileRead(address, request);
        }
        return;
    }
    char name[nameSize + 1];
    bool fits = true;
    rest = skipSpaces(takeWord(rest, name, sizeof name, fits));
    // A name too long is refused here, since its cut form could match another file.
    if (!fits || name[0] == '\0' || !startsWith(rest, "to:") || !parseDevice(rest + 3, address)) {
        error("use copy:N or copyNAME to:N");
        return;
    }
    if (!validDevice(address)) {
        return;
    }
    const int index = files.find(name);
    if (index < 0) {
        error("no file %s", name);
        return;
    }
    loop.planFileSend(address, index);
}

// ---- Services of the PC --------------------------------------------------

void CommandShell::put(const char* argument) {
    char name[nameSize + 1];
    bool fits = true;
    const char* dosName = skipSpaces(takeWord(argument, name, sizeof name, fits));
    // A name that does not fit is not looked up at all; the error then shows its cut form.
    const int index = fits ? files.find(name) : -1;
    if (index < 0) {
        error("no file %s", name);
        return;
    }
    // Room for the name, a dot, at most three letters of the type's name and the terminator.
    char defaultName[nameSize + 8];
    std::snprintf(defaultName, sizeof defaultName, "%s.%.3s", files.file(index).name,
                  typeName(files.file(index).type));
    loop.planUpload(pc, index, *dosName != '\0' ? dosName : defaultName);
}

void CommandShell::get(const char* argument) {
    if (*argument == '\0') {
        error("use get DOSNAME");
        return;
    }
    loop.planDownload(pc, argument);
}

void CommandShell::dos(const char* argument) {
    if (*argument == '\0') {
        error("use dos COMMAND");
        return;
    }
    loop.planServiceLine(pc, service::hostCommand, argument);
}

void CommandShell::loopSelect(const char* argument) {
    // Exactly one digit: an empty argument fails at the first test, so the character after it is
    // not read.
    if (argument[0] < '1' || argument[0] > '3' || argument[1] != '\0') {
        error("use loop 1, 2 or 3");
        return;
    }
    loop.planServiceLine(pc, service::selectLoop, argument);
}

void CommandShell::log(const char* argument) {
    // FILE is optional, so an empty argument goes to the PC as it is.
    loop.planServiceLine(pc, service::displayLog, argument);
}

void CommandShell::printer(const char* argument) {
    const bool on = equalWord(argument, "on");
    if (!on && !equalWord(argument, "off")) {
        error("use prt on or prt off");
        return;
    }
    loop.planPrinter(pc, on);
}

void CommandShell::deviceClear(const char*) {
    loop.planDeviceClear();
}

void CommandShell::selectedDeviceClear(const char*) {
    loop.planSelectedDeviceClear(pc);
}

void CommandShell::remote(const char*) {
    loop.planRemote(pc);
}

void CommandShell::local(const char*) {
    loop.planLocal();
}

// ---- Output --------------------------------------------------------------

void CommandShell::listCommands() {
    for (const Command& command : commands) {
        if (command.help[0] != '\0') {
            display.show(command.help);
            display.show("\r\n");
        }
    }
}

void CommandShell::listDevices() {
    const LoopState& state = loop.state();
    if (!state.setUp) {
        display.show("the loop is not set up\r\n");
        return;
    }
    for (int address = 1; address <= state.devices; ++address) {
        // Addresses count from 1 and deviceIds from 0: device 1 is deviceIds[0].
        display.showf("%2d %s%s\r\n", address, state.deviceIds[address - 1],
                      address == state.displayAddress ? " (display)" : "");
    }
}

// Gives the error itself, which also closes the command, so a caller only has to return. This is
// also where a typed -1 is refused, as parseDevice lets it through.
bool CommandShell::validDevice(int address) {
    if (!loop.state().setUp || address < 1 || address > loop.state().devices) {
        error("no device %d on the loop", address);
        return false;
    }
    return true;
}

// An error answer starts with a display command: a PC waiting for a file
// header takes an ESC for the handheld's display instead of a file.
void CommandShell::error(const char* format, ...) {
    // A longer message is cut to 159 characters; with the 7 of "ERROR: " it still fits in `line`
    // below.
    char text[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    display.newLine();
    display.show(display::escape);
    display.show(display::clearToEnd);
    display.showf("ERROR: %s\r\n", text);
    char line[176];
    std::snprintf(line, sizeof line, "ERROR: %s", text);
    note(line);
    prompt();
    // Comes last, after the display and the note, so that the observer hears of the error before
    // the command's end.
    ended(text);
}

void CommandShell::ended(const char* failure) {
    statements[0] = '\0';
    nextStatement = 0;
    // Keeps the report to one per line: after an error, or with no command open, only the
    // statement state is cleared.
    if (!commandOpen) {
        return;
    }
    // Closed before the observer is called, so a call back into the shell finds no open command.
    commandOpen = false;
    if (failure != nullptr) {
        ++failedCommands;
    }
    if (observer != nullptr) {
        observer->commandEnded(commandLine, failure);
    }
}

// loopReady and finished write the ">" themselves instead, because they must not add a line feed.
void CommandShell::prompt() {
    display.newLine();
    display.show(">");
}

void CommandShell::note(const char* text) {
    if (observer != nullptr) {
        observer->note(text);
    }
}

}  // namespace handheld
