#pragma once

#include <QString>

namespace cli::terminal {

// Standard output and standard error of the command, written as UTF-8 from
// any thread, each text whole: a line is never torn by another thread's.
// The report goes to standard output, which must hold what the command
// says it does or nothing: a write that fails there (a closed pipe, a full
// disk) is remembered, so that the command stops starting data sets and
// ends with exit status 1. SIGPIPE is ignored (see main), so a closed pipe
// is such a failure rather than the end of the process.

// Writes to standard output; false when it failed, now or before.
bool writeOut(const QString& text);
// Writes to standard error; a failure there goes unreported, as there is
// nowhere left to report it.
void writeError(const QString& text);
// Why a write to standard output failed ("No space left on device"); empty
// while none did.
QString outputFailure();
// A write to standard output failed because its reader went away (EPIPE:
// "| head" read all it wanted). As git and coreutils do, that is said by the
// exit status alone.
bool outputReaderGone();

// Standard error is a terminal that can redraw a line in place: a terminal
// whose TERM names a kind that moves the cursor. Under TERM=dumb (an
// editor's shell) or with no TERM at all, as git and apt have it, nothing
// is redrawn.
bool redrawingTerminal();

// The one line of live progress on a terminal, at the bottom of standard
// error: redrawn in place, taken away before any other text is written and
// drawn again below it. An empty line takes it away.
void showLiveLine(const QString& line);

} // namespace cli::terminal
