#include "tests/support/recording_console.h"

#include <cstdarg>
#include <cstdio>

namespace testsupport {

namespace {

std::vector<RecordedMessage> messages;

void recordMessage(std::int16_t level, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    messages.push_back({level, text});
}

void ignorePrompt(const char*, const char*, ...) {}
void doNothing() {}

const console::ConsoleDriver recordingConsole{doNothing, recordMessage, ignorePrompt, doNothing};

}  // namespace

std::ostream& operator<<(std::ostream& out, const RecordedMessage& message) {
    return out << message.level << ": \"" << message.text << '"';
}

void installRecordingConsole() {
    console::driver = &recordingConsole;
    messages.clear();
}

const std::vector<RecordedMessage>& recordedMessages() {
    return messages;
}

void clearRecordedMessages() {
    messages.clear();
}

}  // namespace testsupport
