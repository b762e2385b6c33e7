// The front end in the user's real terminal, through ncurses: the active
// screen drawn with its attributes and cursor, a status line under it, the
// soft-key labels on the terminal machines, and the host keys decoded.
#pragma once

#include "machine/frontend.h"

namespace machine {

class CursesFrontend : public Frontend {
public:
    CursesFrontend();
    ~CursesFrontend() override;

    void pollInput(Machine& machine) override;
    int inputHandle() const override;
    void present(Machine& machine) override;
    void suspend() override;
    void resume(Machine& machine) override;
    void finish(Machine& machine) override;
};

}  // namespace machine
