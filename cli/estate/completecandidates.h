#pragma once

#include "cli/terminal/completion.h"

#include <QStringList>

namespace cli::estate {

// The data set names or backup folders a command line being completed may
// go on with (copy-custom-data-cli --complete): MWDBLIST's names at --root
// or the registry entry's root data folder, and the backup folders of its
// data sets. On files only, and never with a login: completing a word never
// opens a connection to a server, nor waits for one. Nothing when they
// cannot be read.
QStringList completionCandidates(const terminal::Completion& completion);

} // namespace cli::estate
