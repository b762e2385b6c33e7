// Directory listing, DOS shell and leaving the program, at the PC keyboard.
#pragma once

namespace services {

void listDirectory();
void runDosShell();
void confirmExit();

}  // namespace services
