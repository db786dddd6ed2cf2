#pragma once

#include "cli/terminal/arguments.h"

#include <optional>
#include <QString>

namespace cli::terminal {

// The help of one command, or of the program: its commands, each in one
// line, and their synopses. Made from the tables of options.h.
QString usageText(std::optional<Arguments::Command> command = std::nullopt);
// The one line that follows a usage error: where the help is.
QString tryHelpText(std::optional<Arguments::Command> command = std::nullopt);
// "copy-custom-data-cli 1.4.2.0".
QString versionText();

} // namespace cli::terminal
