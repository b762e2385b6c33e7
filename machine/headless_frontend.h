// The front end without a terminal: keys come from the machine's keyboard as
// a test or script puts them there, or from a host handle (standard input)
// whose bytes are character keys; the screen is read from the model. With
// `mirrorOutput` every byte of DOS console output also goes to standard
// output as it is.
#pragma once

#include "machine/frontend.h"

namespace machine {

class HeadlessFrontend : public Frontend {
  public:
    // Keys only as a test puts them into the keyboard.
    explicit HeadlessFrontend(bool mirrorOutput);
    // Also the bytes read from `keyHandle`, a line feed as Enter; at its end a
    // waiting read ends the program.
    HeadlessFrontend(bool mirrorOutput, int keyHandle);

    void pollInput(Machine& machine) override;
    int inputHandle() const override;
    void keysExhausted() override;
    void consoleOutput(std::uint8_t byte) override;
    void present(Machine& machine) override;
    void suspend() override;
    void resume(Machine& machine) override;
    void finish(Machine& machine) override;

  private:
    bool mirrorOutput;
    int keyHandle = -1;
    bool hostInputEnded = false;
    bool lastWasCarriageReturn = false;
};

}  // namespace machine
