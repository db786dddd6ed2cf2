#pragma once

#include "cli/terminal/runid.h"

#include <optional>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace cli::estate {

// The record of one apply run, kept with the estate (see runstore.h): who
// ran it, when, with what, and each data set's outcome and backup, written
// as the run goes. It is kept in parts, each written whole: the run's own
// (its header, written when it begins and when it ends) and one for each
// data set begun (when it begins, so that a killed run's record says which
// data sets were at work, and when it ends; and again when an undo puts it
// back). Each write is of one part alone, whatever the size of the estate.
//
// A record read back is input like any other: anyone who may write where
// it is kept may have written it. Its parts are read within size limits and
// checked field by field, and nothing in one is trusted to name a backup:
// the data sets' own histories say which backups a run took.

// The run's own part.
struct RunHeader {
    QString run;
    QString started; // local time, ISO 8601 with milliseconds
    QString user;    // who ran it: the user's name on the workstation
    QString host;    // and the workstation
    QString screen;  // "ub" or "ambulance"
    QString type;    // "patient" or "case"
    // The options given.
    bool all = false;
    QStringList names;
    bool replace = false;
    bool noBackup = false;
    bool allOrNone = false;
    std::optional<int> jobs;
    int dataSets = 0; // the data sets the run was to run (each folder once)
    // Once it ended: when, the signal that stopped it, whether all or none
    // undid what it had changed.
    QString ended;
    QString interruptedBy;
    bool undone = false;

    QByteArray toJson() const;
    // None, with *why, when BYTES is not a header of a run's record.
    static std::optional<RunHeader> fromJson(const QByteArray& bytes, QString* why);
    // The options as they were given: "--all --replace".
    QString optionsText() const;
};

// What an undo of a data set of the run did, last time.
struct RunUndo {
    enum class Outcome { Restored, AlreadyRestored, Refused };
    Outcome outcome = Outcome::Refused;
    QString when; // local time, ISO 8601
    QString message;
};
QString undoOutcomeName(RunUndo::Outcome outcome); // "restored", "already restored", "refused"

// One data set's part: the INDEXth the run ran, in the order it ran them.
struct RunPart {
    enum class State { AtWork, Done, Skipped, Failed };
    QString run;
    int index = 0;
    QString name;
    QString path; // its folder as MWDBLIST gave it, the root applied
    State state = State::AtWork;
    QString backup; // where the data set's backup of this run lies; empty for none
    QString message;
    std::optional<RunUndo> undo;

    QByteArray toJson() const;
    // None, with *why, when BYTES is not a part of the run RUN with an index
    // below DATASETS.
    static std::optional<RunPart> fromJson(const QByteArray& bytes, const QString& run,
                                           int dataSets, QString* why);
};
QString stateName(RunPart::State state); // "at work", "done", "skipped", "failed"

// The largest part this program writes, and reads: a header with the names
// given on a command line, a data set's part with its messages.
inline constexpr qint64 largestHeader = 1 << 20;
inline constexpr qint64 largestPart = 256 << 10;

// A run's record as read back.
struct RunRecord {
    RunHeader header;
    QMap<int, RunPart> parts; // by index
    // Parts that could not be read or were not what they should be, one
    // sentence each; they count as data sets never begun.
    QStringList problems;

    // Data sets in each state, those never begun, and those an undo put
    // back (or found put back already).
    int count(RunPart::State state) const;
    int notBegun() const { return header.dataSets - int(parts.size()); }
    int restored() const;
};

} // namespace cli::estate
