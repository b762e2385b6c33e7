// Start-up, the main polling loop, the recovery point and the dispatcher of
// requested services.
#pragma once

namespace program {

// Starts at most one requested service, once its input has begun to arrive.
void dispatchLinkMode();

// The whole program: options, start-up, main loop, shutdown. Returns the exit
// status.
int talvorMain(int argc, const char* const* argv);

// The same in steps, so that a test can drive the program pass by pass.
// startProgram runs the options and start-up (it ends the program through
// platform::exitProgram on failure); mainLoopPass runs one pass with the
// recovery after an abort and returns false once the exit flag is set;
// finishProgram shuts down and gives the exit status.
void startProgram(int argc, const char* const* argv);
bool mainLoopPass();
int finishProgram();

}  // namespace program
