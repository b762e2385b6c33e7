// The host option parser: the input is a command line. The long options are
// taken out wherever they stand, and what is left is argv[0] and the
// program's own arguments, unchanged and in order: every argument that does
// not start with "--" and everything after a lone "--".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_world.h"
#include "fuzz/options_fuzz.h"
#include "host/host_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::CommandLine line(data, size);
    std::vector<std::string> programArguments;
    bool ended = false;
    for (const std::string& argument : line.arguments()) {
        if (ended || argument.compare(0, 2, "--") != 0) {
            programArguments.push_back(argument);
        } else if (argument == "--") {
            ended = true;
        }
    }

    int argc = line.count();
    char** argv = line.argv();
    host::HostOptions options;
    if (host::takeHostOptions(argc, argv, options) != host::HostOptionResult::run) {
        return 0;
    }
    if (argc != static_cast<int>(programArguments.size()) || argv[argc] != nullptr) {
        fuzzsupport::finding("the program's arguments are not what is left");
    }
    for (int i = 0; i < argc; ++i) {
        if (programArguments[static_cast<std::size_t>(i)] != argv[i]) {
            fuzzsupport::finding("the program's arguments changed or moved");
        }
    }
    const char* texts[] = {options.inAddress, options.outHost, options.printer, options.tracePath,
                           options.allowFrom};
    for (const char* text : texts) {
        if (std::memchr(text, '\0', host::hostTextSize) == nullptr) {
            fuzzsupport::finding("a text option is not terminated");
        }
    }
    if (options.cardBase < -1 || options.cardBase > 0xFFFF) {
        fuzzsupport::finding("the card base is outside the port space");
    }
    return 0;
}
