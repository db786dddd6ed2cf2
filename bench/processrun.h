#pragma once

#include "bench/estatetimes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// Programs run as whole processes, as an administrator runs them: their
// start, their logins and everything they do on the clock. Ours and the
// references go through the same runner, so that neither pays for a start
// the other does not.
namespace bench {

struct Command {
    Command(QString program, QStringList arguments, QString folder = {},
            QStringList environment = {})
        : program(std::move(program)), arguments(std::move(arguments)), folder(std::move(folder)),
          environment(std::move(environment)) {}

    QString program; // looked up on PATH unless it names a file
    QStringList arguments;
    QString folder;          // its working directory; the bench's own when empty
    QStringList environment; // NAME=VALUE added to the bench's own environment
};

// Runs the command, its output thrown away and its errors kept; a status
// other than 0 is a failure (std::runtime_error with what it wrote on its
// error output). With peak, the peak resident memory is measured by GNU
// time, which starts the program from a process of its own size (the peak
// a process reports of a child started from it includes the parent's own
// memory); without, the program is started directly.
Measured runMeasured(const Command& command, bool peak = false);
// The commands one after another, each started when the one before it has
// ended, as a shell runs `a && b && c`; the first that fails ends the run.
// The time from the first start to the last end, the CPU of them all.
Measured runInTurn(const QList<Command>& commands);
// The commands all started at once; the time until the last has ended.
Measured runTogether(const QList<Command>& commands);

// The command line built beside the bench, which every run of ours starts.
QString cliProgram();

} // namespace bench
