// The program's own command-line options.
#pragma once

namespace core {

// Reads the options into the settings. On an ill-formed option prints its
// message and ends the program.
void parseOptions(int argc, const char* const* argv);

}  // namespace core
