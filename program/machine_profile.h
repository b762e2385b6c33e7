// Which machine the program runs on, and where its command interpreter is.
#pragma once

namespace program {

enum class MachineProfile { pcMini, pcTerm, pcIbm };

extern MachineProfile profile;

// Sets the port map, installs the console driver, sets up the screen and
// records the device-ID text.
void detectMachine();
// Fills the command interpreter path from COMSPEC, or "\COMMAND.COM".
void findComspec();
// The same on a given environment block (zero-terminated texts, ended by an
// empty one).
void findComspecIn(const char* environment);

}  // namespace program
