// HUP, INT, QUIT and TERM end the program as its exit key does, at the next
// point where it looks for keys: the terminal is given back with the last
// screen on it, and the status is 128 plus the signal's number.
#pragma once

namespace host {

constexpr int signalStatusBase = 128;

// Installs the handlers, before the terminal is set up so that the terminal
// library keeps its own away.
void catchEndSignals();
// A handle that becomes readable once such a signal has arrived, for the
// waits; -1 when the handlers are not installed.
int endSignalHandle();
// Ends the program (platform::ProgramExit) when such a signal has arrived.
void exitOnEndSignal();

}  // namespace host
