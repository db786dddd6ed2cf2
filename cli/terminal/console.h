#pragma once

#include <QString>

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
// Why a write to standard output failed ("Broken pipe"); empty while none did.
QString outputFailure();

// The one line of live progress on a terminal, at the bottom of standard
// error: redrawn in place, taken away before any other text is written and
// drawn again below it. An empty line takes it away.
void showLiveLine(const QString& line);
