// A front end for tests that keeps every byte of DOS console output.
#pragma once

#include <string>

#include "machine/frontend.h"

namespace testsupport {

class RecordingFrontend : public machine::Frontend {
  public:
    void pollInput(machine::Machine&) override {}
    int inputHandle() const override { return -1; }
    void consoleOutput(std::uint8_t byte) override { output.push_back(static_cast<char>(byte)); }
    void present(machine::Machine&) override {}
    void suspend() override {}
    void resume(machine::Machine&) override {}
    void finish(machine::Machine&) override {}

    const std::string& text() const { return output; }
    void clear() { output.clear(); }

  private:
    std::string output;
};

}  // namespace testsupport
