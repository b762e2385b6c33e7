/*
 * Keeps console messages and prompts in file-level lists and answers prompts from a queue. The
 * driver's callbacks fill the lists, and the accessors return references to them, so a held
 * reference sees later changes. Install the driver before queuing answers, because installing
 * empties the queue as well as both lists.
 */
#include "tests/support/recording_console.h"

#include <cstdarg>
#include <cstdio>
#include <deque>

namespace testsupport {

namespace {

std::vector<RecordedMessage> messages;
std::vector<std::string> prompts;
std::deque<std::string> answers;

[[gnu::format(printf, 2, 3)]] void recordMessage(std::int16_t level, const char* format, ...) {
    // Text beyond 511 characters is cut, leaving room for the closing null.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    messages.push_back({level, text});
}

[[gnu::format(scanf, 2, 3)]] void answerPrompt(const char* text, const char* format, ...) {
    prompts.emplace_back(text);
    std::string answer;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    va_list arguments;
    va_start(arguments, format);
    // With no answer queued the input is empty, so conversions fail and the caller's variables
    // keep their values.
    std::vsscanf(answer.c_str(), format, arguments);
    va_end(arguments);
}

void doNothing() {}

const console::ConsoleDriver recordingConsole{doNothing, recordMessage, answerPrompt, doNothing};

}  // namespace

std::ostream& operator<<(std::ostream& out, const RecordedMessage& message) {
    return out << message.level << ": \"" << message.text << '"';
}

void installRecordingConsole() {
    console::driver = &recordingConsole;
    messages.clear();
    prompts.clear();
    answers.clear();
}

const std::vector<RecordedMessage>& recordedMessages() {
    return messages;
}

void clearRecordedMessages() {
    messages.clear();
}

void queuePromptAnswer(const std::string& answer) {
    answers.push_back(answer);
}

const std::vector<std::string>& recordedPrompts() {
    return prompts;
}

}  // namespace testsupport
