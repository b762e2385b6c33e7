// Kept apart: the terminal database header defines a macro for every
// capability name.
#include "frontend/terminal_type.h"

#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

namespace frontend {

bool terminalTypeKnown() {
    int found = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &found) != OK) {
        return false;
    }
    del_curterm(cur_term);
    return true;
}

}  // namespace frontend
