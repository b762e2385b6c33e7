/*
 * Starts the whole program inside the test process and runs it one main-loop pass at a time. The
 * waits measure progress by the host's idle turns: runUntil and runTurns call pass() directly, and
 * the status questions go through runUntil. The front end counts key looks and throws when a pass
 * has too many; pass() turns that into a test failure. The program's state is global, so the
 * constructor loads it before starting the program. The remaining functions turn screens, frames
 * and stored files into strings that tests can compare.
 */
#include "tests/support/system_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <stdexcept>

#include "core/program_state.h"
#include "frontend/headless_frontend.h"
#include "platform/host.h"
#include "program/main_loop.h"
#include "program/program_load.h"
#include "tests/support/keys.h"
#include "tests/support/screen_text.h"

namespace testsupport {

namespace {

// A pass that looks at the keys this often is stuck: a transfer that waits on
// a handheld that will never answer. The pass fails in a few seconds instead
// of hanging. A transfer looks at the keys once in 200 waits, so this allows
// 20 million waits, far more than the longest transfer of any test needs.
constexpr int keyLooksPerPass = 100000;

// Only for a fault that keeps the program from ever waiting.
constexpr auto hangLimit = std::chrono::seconds(60);

// A type of its own, so that pass() catches just this fault and other exceptions still reach the
// test.
struct StuckPass : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// The headless front end that counts its key looks in each pass.
class System::BoundedFrontend : public frontend::HeadlessFrontend {
  public:
    BoundedFrontend() : HeadlessFrontend(false) {}
    void startPass() { keyLooks = 0; }
    void pollInput(machine::Devices& devices) override {
        // The count goes up before the comparison, so look 100000 is still served and look 100001
        // throws. The throw is the way out of a wait deep inside the program, which would
        // otherwise not return to pass().
        if (++keyLooks > keyLooksPerPass) {
            throw StuckPass("one pass looked at the keys more than 100000 times");
        }
        HeadlessFrontend::pollInput(devices);
    }

  private:
    int keyLooks = 0;
};

System::System(std::vector<std::string> arguments, host::HostOptions options) {
    // These two replace whatever the caller's options say: handheld() dereferences the simulated
    // handheld, and the budgets count its turns.
    options.loop = host::LoopKind::simulated;
    options.time = host::Time::stepped;
    // A printer the caller named is kept; otherwise the output goes into the work directory and is
    // removed with it.
    if (options.printer[0] == '\0') {
        std::snprintf(options.printer, sizeof options.printer, "%s",
                      (workDirectory.path / "printer.txt").c_str());
    }
    // The plain pointer is taken before ownership moves to the machine. It keeps the derived type,
    // which pass() needs for startPass(), and is valid as long as the machine lives.
    auto bounded = std::make_unique<BoundedFrontend>();
    frontend = bounded.get();
    host = std::make_unique<host::Machine>(options, std::move(bounded));
    attachment = std::make_unique<platform::HostAttachment>(*host);
    handheldScript = std::make_unique<HandheldScript>(handheld());
    program::loadProgramState();

    // The first entry fills the place of argv[0], so {"-c"} gives a count of 2. The pointers refer
    // to the strings in `arguments`, which live until the constructor returns.
    std::vector<const char*> argv{"talvor"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    program::startProgram(static_cast<int>(argv.size()), argv.data());
}

// Members go in reverse order of declaration: the script, the attachment, the machine with its
// front end, and the directory last.
System::~System() = default;

// False has two meanings, the program's end and a stuck pass; runUntil tells them apart with
// running(). The key count restarts here, so a long wait of many passes doesn't add up to a stuck
// one.
bool System::pass(const std::string& what) {
    frontend->startPass();
    try {
        return program::mainLoopPass();
    } catch (const StuckPass& stuck) {
        ADD_FAILURE() << stuck.what() << " while waiting for: " << what;
        return false;
    }
}

// `done` is tested before each pass, so a condition that already holds costs no pass. From turn
// 100 with a budget of 4000, passes go on while the count is at most 4100.
bool System::runUntil(const std::function<bool()>& done, const std::string& what, long maxTurns) {
    const long last = host->idle().turns() + maxTurns;
    const auto giveUp = std::chrono::steady_clock::now() + hangLimit;
    while (host->idle().turns() <= last) {
        if (done()) {
            return true;
        }
        // A stuck pass has already recorded its failure, so only the program's end is reported
        // here.
        if (!pass(what)) {
            if (!running()) {
                ADD_FAILURE() << "the program ended while waiting for: " << what;
            }
            return false;
        }
        // Passes that use no idle turns would never reach `last`, so the clock ends the loop
        // instead.
        if (std::chrono::steady_clock::now() > giveUp) {
            ADD_FAILURE() << "the program never waited while running until: " << what;
            return false;
        }
    }
    // The pass that used up the budget may also have met the condition.
    if (done()) {
        return true;
    }
    ADD_FAILURE() << "not reached in " << maxTurns << " idle turns: " << what;
    return false;
}

bool System::runUntilSetUp() {
    return runUntil([this] { return handheld().setUpComplete() && !handheld().busy(); },
                    "the handheld has set the loop up");
}

bool System::runUntilHandheldIdle() {
    return runUntil([this] { return !handheld().busy(); }, "the handheld has nothing to do");
}

// Sends the question as a script of frames, runs until the handheld is idle and takes the first
// data frame among the new answers. Since a status byte is 0 to 255, -1 can't be mistaken for one.
int System::askStatus() {
    namespace frames = wire::frames;
    const wire::Frame ask[] = {wire::commandFrame(frames::TAD | 1), wire::readyFrame(frames::SST),
                               wire::commandFrame(frames::UNT)};
    const auto& answers = handheldScript->scriptAnswers();
    // Earlier answers stay in the list; without this mark an old status would be returned.
    const int before = answers.size();
    handheldScript->sendFrames(ask, static_cast<int>(std::size(ask)));
    if (!runUntilHandheldIdle()) {
        return -1;
    }
    for (int i = before; i < answers.size(); ++i) {
        if (wire::isData(answers[i])) {
            return wire::frameByte(answers[i]);
        }
    }
    return -1;
}

// Each question is a wait with its own default budget, and `maxTurns` is checked only between
// questions. `value` is compared in place, not shifted: mask 0x08 matches a status of 0x0A when
// `value` is 0x08, not 1.
bool System::runUntilStatus(int mask, int value, const std::string& what, long maxTurns) {
    const long last = host->idle().turns() + maxTurns;
    int status = -1;
    while (host->idle().turns() <= last) {
        status = askStatus();
        if (status < 0) {
            break;
        }
        if ((status & mask) == value) {
            return true;
        }
    }
    ADD_FAILURE() << "the status byte (last " << status << ") never had " << value << " in bits "
                  << mask << " within " << maxTurns << " idle turns: " << what;
    return false;
}

// Stops at the first pass that reaches the count, which may overshoot it. The program's end and
// the clock limit give false without a test failure, so the caller must check the result.
bool System::runTurns(long count) {
    const long last = host->idle().turns() + count;
    const auto giveUp = std::chrono::steady_clock::now() + hangLimit;
    while (host->idle().turns() < last) {
        if (!pass("the end of the turns") || std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
    }
    return true;
}

bool System::running() const {
    return core::state.exitFlag == 0;
}

void System::type(const std::string& characters) {
    typeKeys(host->keyboard(), characters);
}

void System::press(machine::HostKey::Kind key) {
    host->keyboard().press(machine::HostKey{key, 0});
}

// The screen is chosen at each call, so a wait that spans a switch between the two follows it.
std::uint8_t System::character(int rowIndex, int column) const {
    return host->terminalScreenActive() ? host->terminal().cell(rowIndex, column).character
                                        : host->screen().cell(rowIndex, column).character;
}

std::string System::row(int index) const {
    return shownRow(*host, index);
}

// Looked at on every pass of a wait, so it reads the cells in place.
bool System::shows(const std::string& text) const {
    const int length = static_cast<int>(text.size());
    for (int rowIndex = 0; rowIndex < machine::Screen::rows; ++rowIndex) {
        // A match must lie within one row: text of 20 characters is tried at columns 0 to 60, and
        // text that wraps is not found.
        for (int column = 0; column + length <= machine::Screen::columns; ++column) {
            int matched = 0;
            while (matched < length &&
                   character(rowIndex, column + matched) ==
                       static_cast<std::uint8_t>(text[static_cast<std::size_t>(matched)])) {
                ++matched;
            }
            if (matched == length) {
                return true;
            }
        }
    }
    return false;
}

std::string System::loopStatus() const {
    char status[256];
    host->describeLoop(status, sizeof status);
    return status;
}

std::string System::screen() const {
    std::string text;
    for (int index = 0; index < machine::Screen::rows; ++index) {
        if (index > 0) {
            text += '\n';
        }
        text += row(index);
    }
    return text;
}

// `inData` is true while a quoted run is open. The first data frame opens the quote, and the next
// command or the end of the list closes it.
std::string describe(const wire::Frame* frames, int count) {
    std::string text;
    bool inData = false;
    for (int i = 0; i < count; ++i) {
        const wire::Frame frame = frames[i];
        if (wire::isData(frame)) {
            if (!inData) {
                text += text.empty() ? "'" : ", '";
                inData = true;
            }
            const std::uint8_t byte = wire::frameByte(frame);
            char escaped[8];
            if (byte == '\r') {
                std::snprintf(escaped, sizeof escaped, "\\r");
            } else if (byte == '\n') {
                std::snprintf(escaped, sizeof escaped, "\\n");
            } else if (byte == 0x1B) {
                std::snprintf(escaped, sizeof escaped, "\\e");
            } else if (byte >= 0x20 && byte < 0x7F) {
                std::snprintf(escaped, sizeof escaped, "%c", byte);
            } else {
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            }
            text += escaped;
            continue;
        }
        if (inData) {
            text += "'";
            inData = false;
        }
        char name[32];
        // The service request bit is cleared in identify frames, so their description is the same
        // with or without a request.
        const wire::Frame shown = wire::isIdentify(frame)
                                      ? static_cast<wire::Frame>(frame & ~wire::serviceRequestBit)
                                      : frame;
        wire::describeFrame(shown, name, sizeof name);
        text += text.empty() ? "" : ", ";
        text += name;
    }
    if (inData) {
        text += "'";
    }
    return text;
}

std::string describe(const std::vector<wire::Frame>& frames) {
    return describe(frames.data(), static_cast<int>(frames.size()));
}

std::string storedFile(const handheld::FileStore& store, const char* name) {
    const int index = store.find(name);
    if (index < 0) {
        return "";
    }
    // The size is passed explicitly because the bytes may include zeros.
    return std::string(reinterpret_cast<const char*>(store.bytes(index)),
                       static_cast<std::size_t>(store.file(index).size));
}

// Each record is a big-endian length, the text and a fill byte after odd text. A length of 5 moves
// `at` by 2 + 6 = 8. A length with its top bit set is the end mark. A file no longer than its
// header, or the "" of a missing file, gives no lines.
std::vector<std::string> textLines(const std::string& file) {
    std::vector<std::string> lines;
    std::size_t at = handheld::headerSize;
    while (at + 2 <= file.size()) {
        const int length =
            (static_cast<std::uint8_t>(file[at]) << 8) | static_cast<std::uint8_t>(file[at + 1]);
        if ((length & 0x8000) != 0) {
            break;
        }
        lines.push_back(file.substr(at + 2, static_cast<std::size_t>(length)));
        at += 2 + static_cast<std::size_t>(length + length % 2);
    }
    return lines;
}

}  // namespace testsupport
