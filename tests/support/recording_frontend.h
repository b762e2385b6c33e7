// A front end for tests that keeps every byte of DOS console output.
#pragma once

#include <string>

#include "frontend/frontend.h"

namespace testsupport {

class RecordingFrontend : public frontend::Frontend {
  public:
    void pollInput(machine::Devices&) override {}
    int inputHandle() const override { return -1; }
    void consoleOutput(std::uint8_t byte, machine::ShownAs) override {
        output.push_back(static_cast<char>(byte));
    }
    void present(machine::Devices&, const char*) override {}
    void suspend() override {}
    void resume(machine::Devices&, const char*) override {}
    void finish(machine::Devices&) override {}

    const std::string& text() const { return output; }
    void clear() { output.clear(); }

  private:
    std::string output;
};

}  // namespace testsupport
