#pragma once

#include "arguments.h"

// The four commands; each returns the exit status (0 all as asked, 1 any
// failed, 2 usage).
int runList(const Arguments& arguments);
int runPlanOrApply(const Arguments& arguments);
int runRestore(const Arguments& arguments);

// Writes to standard output or standard error as UTF-8.
void writeOut(const QString& text);
void writeError(const QString& text);
