#pragma once

#include "cli/estate/runrecord.h"
#include "engine/location.h"

#include <map>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace engine {
class ServerSessions;
}

namespace cli::estate {

// Where the records of apply runs are kept: with the estate, where the next
// administrator finds them from any workstation, and never with the
// practice login. On files a folder of the root data folder's own,
// <root>/CopyCustomDataRuns, holding a folder for each run (named by its
// id) with a file for each part of its record (run.json, and 0.json, 1.json,
// ... for its data sets), each written whole: a new file beside it, synced,
// renamed over it, the folder synced; every call through the folders'
// handles, never through a link. On a server the table runs of the schema
// copy_custom_data_runs in the root data folder's database, a row for each
// part (key, run, record), each written whole in a transaction of its own.
// Nothing else is written there.
//
// Its methods may be called from several threads at once; each part has
// one writer at a time.
class RunStore {
public:
    virtual ~RunStore() = default;

    // Where the records lie, for messages.
    virtual QString where() const = 0;
    // Makes the record of RUN, with its header. False, nothing made, when a
    // record of that id is there already. Throws engine::EngineError.
    virtual bool create(const QString& run, const QByteArray& header) = 0;
    // Writes one part whole: the header (part "run") or a data set's (its
    // index). Throws engine::EngineError, the part then as it was.
    // Durable: on the disk when it returns, the folder's entry included (a
    // data set is at work only once its record says so); else whole, its
    // bytes synced before the rename, but the rename left for the system to
    // write (what a part says once its data set ended is in the data set's
    // history too).
    enum class Sync { Durable, Whole };
    virtual void write(const QString& run, const QString& part, const QByteArray& bytes,
                       Sync sync = Sync::Durable) = 0;

    // The ids of the records kept here; none when there are none yet.
    virtual QStringList runs() = 0;
    // What is stored of RUN's record: its header (none when it is missing
    // or cannot be read, with why among the problems) and the data sets'
    // parts, by index. Nothing stored is checked here beyond its size.
    struct Stored {
        std::optional<QByteArray> header;
        std::map<int, QByteArray> parts;
        QStringList problems;
    };
    virtual Stored read(const QString& run) = 0;

protected:
    RunStore() = default;
};

// The store of the estate whose root data folder is ROOT (a folder, or a
// server path whose login is taken from SESSIONS when one is idle there).
// Nothing is made before a record is. Throws engine::EngineError when
// ROOT cannot be reached.
std::unique_ptr<RunStore> openRunStore(const engine::Location& root,
                                       const std::shared_ptr<engine::ServerSessions>& sessions);

// The name of the data set's part of a run: its index.
inline QString partName(int index) {
    return QString::number(index);
}
inline const QString headerPart = QStringLiteral("run");

// RUN's record read from STORE and checked (see runrecord.h): none, with
// *why, when its header is missing or not a run's; parts that are not what
// they should be are left out, each named among its problems.
std::optional<RunRecord> readRunRecord(RunStore& store, const QString& run, QString* why);

// Whether the run ID, begun at STARTED, is newer than OTHER, begun at
// OTHERSTARTED: by the second their ids name, then within one second by
// when each began (STARTED empty for a record that cannot be read, as the
// earliest), then by id. runs lists newest first, and "last" is the newest.
bool startedLater(const QString& id, const QString& started, const QString& other,
                  const QString& otherStarted);
// The id of the newest run recorded in STORE: of those begun in the newest
// second, the one whose record says it began last. Throws
// engine::EngineError when none is.
QString newestRun(RunStore& store);

} // namespace cli::estate
