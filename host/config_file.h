// The configuration file: host options that a user gives on every run, one
// a line, as on the command line without the leading dashes ("loop=tcp",
// "printer=|lpr -P desk", "headless"). Blank lines and lines that begin
// with '#' are passed over; blanks around a line and around its first '='
// do not count.
#pragma once

#include <cstddef>
#include <cstdio>

#include "host/host_options.h"

namespace host {

// The longest line, its end included.
constexpr int configLineSize = 1024;

// The environment of this process.
ConfigEnvironment processEnvironment();

// $XDG_CONFIG_HOME/talvor/talvor.conf, or $HOME/.config/talvor/talvor.conf
// when that variable is unset, empty or not an absolute path. False when
// neither gives a place, or the path does not fit.
bool defaultConfigPath(const ConfigEnvironment& environment, char* path, std::size_t size);

// Takes the settings of the file at `path`, or of the default file when
// `path` is null. A default file that does not exist is no error; a named
// one is. False, with the error on standard error, when the file cannot be
// read or a line is no setting.
bool readConfigFile(const char* path, const ConfigEnvironment& environment, HostOptions& options);

// Takes the settings of an open file; `name` names it in errors.
bool readSettings(std::FILE* file, const char* name, HostOptions& options);

}  // namespace host
