// Program execution, the environment block and exit.
#pragma once

#include <cstddef>

namespace platform {

// The host program that stands for the command interpreter: COMSPEC, found
// case-insensitively, unless it names COMMAND.COM; else the user's shell
// ($SHELL, else /bin/sh). False when the path does not fit in `size`.
bool interpreterProgram(char* path, std::size_t size);

// Load and run the program named by its full path with a command tail, and
// wait for it to end (4B00h, 4Dh). The program has the screen and keyboard
// while it runs. Returns its exit code, or -1 when it cannot be started.
int runProgram(const char* path, const char* tail);
// The same for a command that came from the loop: -1, as for a program that
// cannot be loaded, when the host refuses the loop its programs.
int runProgramForLoop(const char* path, const char* tail);

// The process's environment block, in DOS shape: zero-terminated texts
// "NAME=value", ended by an empty text. Built once, from the host
// environment, in a buffer of environmentBlockSize bytes.
const char* environmentBlock();

constexpr int environmentBlockSize = 32768;

// Builds a block from "NAME=value" texts (a null-ended list) into `block`.
// A text that does not fit is left out whole, as are texts without '='.
// Returns the bytes used, the final empty text included.
int buildEnvironmentBlock(const char* const* variables, char* block, int size);

// End the program with a status (4Ch). Unwinds to the program entry, which
// returns the status from the process.
[[noreturn]] void exitProgram(int status);

struct ProgramExit {
    int status;
};

}  // namespace platform
