// The program's one reset: every program-wide state back to its value at
// program load.
#pragma once

namespace program {

// Puts every program-wide state of every layer back to its value at program
// load. Called once by the program entry; tests call it to start afresh.
void loadProgramState();

}  // namespace program
