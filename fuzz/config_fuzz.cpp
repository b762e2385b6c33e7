// The configuration file together with the environment the program reads:
// the input is split at NUL bytes into XDG_CONFIG_HOME, HOME, COMSPEC, SHELL
// and TERM (a lone 0x01 leaves the variable unset), then the file's text,
// which may hold NUL bytes of its own. The file is placed as the program
// places it and read from there; the command interpreter is found from
// COMSPEC and SHELL, by the environment block as the program does at start
// and on the host; TERM is looked up in the terminal database.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/program_state.h"
#include "frontend/terminal_type.h"
#include "fuzz/fuzz_world.h"
#include "host/config_file.h"
#include "host/host_options.h"
#include "platform/dos_process.h"
#include "program/machine_profile.h"

namespace {

constexpr const char* variableNames[] = {"XDG_CONFIG_HOME", "HOME", "COMSPEC", "SHELL", "TERM"};
constexpr std::size_t variableCount = std::size(variableNames);
constexpr char unsetMark[] = "\x01";
constexpr std::size_t pathRoom = 4096;

void checkTerminated(const char* text, std::size_t size, const char* what) {
    if (std::memchr(text, '\0', size) == nullptr) {
        fuzzsupport::finding(what);
    }
}

void checkOptions(const host::HostOptions& options) {
    const char* texts[] = {options.inAddress, options.outHost,   options.serialDevice,
                           options.printer,   options.tracePath, options.allowFrom};
    for (const char* text : texts) {
        checkTerminated(text, host::hostTextSize, "a text setting is not terminated");
    }
    if (options.cardBase < -1 || options.cardBase > 0xFFFF) {
        fuzzsupport::finding("the card base is outside the port space");
    }
    if (options.timeout_s < 1 || options.timeout_s > 86400) {
        fuzzsupport::finding("the timeout is outside its range");
    }
    if (options.batchCount != 0) {
        fuzzsupport::finding("the configuration file started a transfer");
    }
}

}  // namespace

// The terminal library keeps a copy of its database's path list each time
// the environment changes where that may be, and never frees it: the
// program asks once, this target on every input.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_nc_first_db\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::Input input;
    const char* bytes = reinterpret_cast<const char*>(data);
    std::vector<std::string> values;
    std::size_t at = 0;
    while (values.size() < variableCount && at <= size) {
        const void* end = std::memchr(bytes + at, '\0', size - at);
        const std::size_t stop =
            end ? static_cast<std::size_t>(static_cast<const char*>(end) - bytes) : size;
        values.emplace_back(bytes + at, stop - at);
        at = stop + 1;
    }
    values.resize(variableCount, unsetMark);
    const std::string config = at < size ? std::string(bytes + at, size - at) : std::string();

    std::vector<std::string> assignments;
    for (std::size_t i = 0; i < variableCount; ++i) {
        if (values[i] == unsetMark) {
            unsetenv(variableNames[i]);
        } else {
            setenv(variableNames[i], values[i].c_str(), 1);
            assignments.push_back(std::string(variableNames[i]) + "=" + values[i]);
        }
    }

    // The file's text, read from memory under the name the environment
    // places it at, and from a file named as --config names one.
    const host::ConfigEnvironment environment = host::processEnvironment();
    char path[pathRoom];
    const bool placed = host::defaultConfigPath(environment, path, sizeof path);
    if (placed && path[0] != '/') {
        fuzzsupport::finding("the configuration file is placed at a relative path");
    }
    host::HostOptions options;
    std::FILE* file = fmemopen(const_cast<char*>(config.data()), config.size(), "r");
    if (file != nullptr) {
        host::readSettings(file, placed ? path : "talvor.conf", options);
        std::fclose(file);
    }
    checkOptions(options);
    {
        std::FILE* named = std::fopen("named.conf", "w");
        if (named != nullptr) {
            std::fwrite(config.data(), 1, config.size(), named);
            std::fclose(named);
        }
        host::HostOptions fromFile;
        host::readConfigFile("named.conf", environment, fromFile);
        checkOptions(fromFile);
    }

    // COMSPEC as the program finds it in its environment block.
    std::vector<const char*> list;
    for (const std::string& assignment : assignments) {
        list.push_back(assignment.c_str());
    }
    list.push_back(nullptr);
    static char block[platform::environmentBlockSize];
    platform::buildEnvironmentBlock(list.data(), block, sizeof block);
    program::findComspecIn(block);
    checkTerminated(core::identity.comspecPath, core::comspecPathSize,
                    "the interpreter path is not terminated");
    // The host program that stands for it.
    char interpreter[pathRoom];
    if (platform::interpreterProgram(interpreter, sizeof interpreter)) {
        checkTerminated(interpreter, sizeof interpreter, "the host interpreter is not terminated");
    }
    frontend::terminalTypeKnown();
    return 0;
}
