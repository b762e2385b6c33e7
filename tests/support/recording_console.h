// A console driver for tests that keeps every message with its level. Its
// poll, prompt and shutdown do nothing.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console/console_driver.h"

namespace testsupport {

struct RecordedMessage {
    std::int16_t level;
    std::string text;

    bool operator==(const RecordedMessage&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RecordedMessage& message);

// Installs the recording driver as the console and forgets earlier messages.
void installRecordingConsole();
const std::vector<RecordedMessage>& recordedMessages();
void clearRecordedMessages();

}  // namespace testsupport
