// The front end without a terminal: keys come from the machine's keyboard as
// a test or script puts them there, or from a host handle (standard input)
// whose bytes are character keys; the screen is read from the model. With
// `mirrorOutput` every byte of DOS console output also goes to standard
// output as it is.
#pragma once

#include "frontend/frontend.h"

namespace frontend {

class HeadlessFrontend : public Frontend {
  public:
    // Keys only as a test puts them into the keyboard.
    explicit HeadlessFrontend(bool mirrorOutput);
    // Also the bytes read from `keyHandle`, a line feed as Enter; at its end a
    // waiting read ends the program.
    HeadlessFrontend(bool mirrorOutput, int keyHandle);

    void pollInput(machine::Devices& devices) override;
    int inputHandle() const override;
    void keysExhausted() override;
    void consoleOutput(std::uint8_t byte) override;
    void present(machine::Devices& devices, const char* loopStatus) override;
    void suspend() override;
    void resume(machine::Devices& devices, const char* loopStatus) override;
    void finish(machine::Devices& devices) override;

  private:
    bool mirrorOutput;
    int keyHandle = -1;
    bool hostInputEnded = false;
    bool lastWasCarriageReturn = false;
};

}  // namespace frontend
