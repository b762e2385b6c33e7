// The handheld's command shell: keys read from the PC are edited and echoed
// by the line editor, and each line entered runs a command from one table.
// Commands that need the loop plan a procedure; its end brings the prompt.
#pragma once

#include <cstdint>

#include "handheld/display_out.h"
#include "handheld/file_store.h"
#include "handheld/line_editor.h"
#include "handheld/loop_procedures.h"
#include "handheld/observer.h"
#include "handheld/ring.h"

namespace handheld {

class CommandShell {
  public:
    static constexpr int keyCapacity = 512;

    CommandShell(LoopProcedures& procedures, FileStore& store, DisplayOut& out)
        : loop(procedures), files(store), display(out) {}

    void reset();
    void setObserver(Observer* newObserver) { observer = newObserver; }

    // Keys as the PC sends them; false when there is no room.
    bool queueKey(std::uint8_t key) { return pendingKeys.push(key); }
    void queueKeys(const char* text);
    // Keys of the handheld's own user: they start on a fresh line, whatever
    // the PC left half typed before them.
    void typeOnFreshLine(const char* text);
    bool keysPending() const { return !pendingKeys.empty(); }
    bool commandRunning() const { return commandOpen; }
    // Takes keys while the step engine has nothing planned, so that a
    // command's frames go out before the keys typed after it are echoed.
    void processKeys();

    // The loop is set up: the cursor, the prompt and the line again.
    void loopReady();
    // A command's procedure ended; `error` is null when it succeeded.
    void finished(const char* error);
    // The keys of one read from a PC, already queued.
    void keysRead(const std::uint8_t* keys, int count);

    const LineEditor& editor() const { return lineEditor; }
    // Commands that ended with an error since the reset.
    int failures() const { return failedCommands; }

  private:
    using Run = void (CommandShell::*)(const char* argument);
    enum class Needs : std::uint8_t { nothing, pc };
    enum class Match : std::uint8_t { word, prefix };
    struct Command {
        const char* word;
        Match match;
        Needs needs;
        Run run;
        // The help text, "" when another command's line covers it.
        const char* help;
    };
    static const Command commands[];

    void runCommand(const char* line);
    bool moreStatements() const;
    void runNextStatement();
    void runStatement(const char* text);
    void statementEnded(const char* failure);
    void startProgram();
    void help(const char* argument);
    void dir(const char* argument);
    void del(const char* argument);
    void devs(const char* argument);
    void cls(const char* argument);
    void setup(const char* argument);
    void reset(const char* argument);
    void runProgram(const char* argument);
    void copy(const char* argument);
    void put(const char* argument);
    void get(const char* argument);
    void dos(const char* argument);
    void loopSelect(const char* argument);
    void log(const char* argument);
    void printer(const char* argument);
    void deviceClear(const char* argument);
    void selectedDeviceClear(const char* argument);
    void remote(const char* argument);
    void local(const char* argument);

    void listCommands();
    void listDevices();
    bool validDevice(int address);
    void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void prompt();
    void ended(const char* error);
    void note(const char* text);

    LoopProcedures& loop;
    FileStore& files;
    DisplayOut& display;
    Observer* observer = nullptr;
    LineEditor lineEditor;
    Ring<std::uint8_t, keyCapacity> pendingKeys;
    // The PC the command runs for: the one whose keyboard typed it.
    int pc = -1;
    // The line being entered came whole in one read; the PC that typed the
    // command under way skipped its echo.
    bool wholeLineTyped = false;
    bool echoSkipped = false;
    // The command line under way, until it has ended.
    char commandLine[LineEditor::capacity + 1] = "";
    bool commandOpen = false;
    bool freshLineWanted = false;  // the next keys start a fresh line
    int failedCommands = 0;
    // The line's statements, and where the next one starts.
    char statements[LineEditor::capacity + 1] = "";
    int nextStatement = 0;
    // The program that RUN reads, to start once it has come.
    char program[nameSize + 1] = "";
};

}  // namespace handheld
