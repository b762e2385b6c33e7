// The program's own option parser: the input is a command line, as it
// reaches the parser once the host options are taken out. An ill-formed
// option ends the program through its exit; nothing else may end it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/options.h"
#include "core/program_state.h"
#include "fuzz/fuzz_world.h"
#include "fuzz/options_fuzz.h"
#include "platform/dos_process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::Input input;
    fuzzsupport::CommandLine line(data, size);
    try {
        core::parseOptions(line.count(), line.argv());
    } catch (const platform::ProgramExit&) {
        return 0;
    }
    if (std::memchr(core::settings.logFileName, '\0', sizeof core::settings.logFileName) ==
        nullptr) {
        fuzzsupport::finding("the log file name is not terminated");
    }
    if (std::memchr(core::settings.loopSuffix, '\0', sizeof core::settings.loopSuffix) == nullptr) {
        fuzzsupport::finding("the loop suffix is not terminated");
    }
    return 0;
}
