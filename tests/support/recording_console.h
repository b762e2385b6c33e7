// A console driver for tests that keeps every message with its level and
// every prompt, and answers prompts from a script. Its poll and shutdown do
// nothing.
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

// Installs the recording driver as the console and forgets earlier messages,
// prompts and answers.
void installRecordingConsole();
const std::vector<RecordedMessage>& recordedMessages();
void clearRecordedMessages();

// A prompt takes the next queued answer, an empty line when none is left.
void queuePromptAnswer(const std::string& answer);
const std::vector<std::string>& recordedPrompts();

}  // namespace testsupport
