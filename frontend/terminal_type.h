// Whether the user's terminal type is one the host can drive, asked of the
// terminal database alone, before the terminal library sets anything up
// (which, when it fails, keeps what it had allocated).
#pragma once

namespace frontend {

// TERM is set and names a type the host knows, for standard output.
bool terminalTypeKnown();

}  // namespace frontend
