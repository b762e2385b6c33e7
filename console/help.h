#pragma once

namespace console {

// Lists the editing keys and the PC function keys for this machine's keyboard.
void showHelp();

}  // namespace console
