#pragma once

#include "cli/terminal/results.h"

#include <optional>
#include <QString>
#include <QStringList>

namespace cli::terminal {

// What the command line asks for, checked: a usage error never reaches a
// data set.
struct Arguments {
    enum class Command { List, Plan, Apply, Restore, Backups, Runs };

    Command command = Command::List;
    QString root;           // --root; not given: the root data folder of the registry
    bool rootGiven = false; // --root given, even as an empty path
    bool json = false;
    copy::ScreenChoice screen; // --screen and --type
    bool all = false;
    QStringList names; // "Dataset Name"s, as given
    bool replace = false;
    bool noBackup = false;
    bool allOrNone = false;  // apply: every data set changed undone when one fails
    std::optional<int> jobs; // --jobs; none: as many as suit the machine and the servers
    bool quiet = false;      // plan, apply: no progress, no step lines, no notices
    bool verbose = false;    // plan, apply: step lines everywhere, times, every column named
    int canary = 0;          // apply --canary: the first N data sets first; 0 none
    int maxFailures = 0;     // apply --max-failures: none begun after the K-th failure; 0 none
    QString backupFolder;    // restore
    bool force = false;      // restore: tables changed since the Copy too
    bool withLater = false;  // restore: the later backups that still stand first
    QString run;             // restore --run: a run's id, or "last"
};

// The most data sets run at once.
inline constexpr int maxJobs = 256;

} // namespace cli::terminal
