// The front end without a terminal: keys come from the machine's keyboard as
// a test or script puts them there; the screen is read from the model. With
// `mirrorOutput` every byte of DOS console output also goes to standard
// output as it is.
#pragma once

#include "machine/frontend.h"

namespace machine {

class HeadlessFrontend : public Frontend {
public:
    explicit HeadlessFrontend(bool mirrorOutput);

    void pollInput(Machine& machine) override;
    int inputHandle() const override;
    void consoleOutput(std::uint8_t byte) override;
    void present(Machine& machine) override;
    void suspend() override;
    void resume(Machine& machine) override;
    void finish(Machine& machine) override;

private:
    bool mirrorOutput;
};

}  // namespace machine
