/*
 * Stores the records of apply runs as raw bytes and turns them back into checked records, behind
 * one interface with two implementations: a folder tree of JSON files and a server table.
 * openRunStore picks one by the kind of root. A run must be created before its parts are written,
 * because the file store does not make a missing run folder on write. Reading goes in two stages:
 * a store's read gathers bytes and problems, then readRunRecord parses them and drops parts that
 * do not fit, and newestRun builds on that. The file store keeps just its root handle, while the
 * server store shares one connection and a cache of rows under a mutex.
 */
#include "cli/estate/runstore.h"

#include "base/folderhandle.h"
#include "cli/estate/runrecord.h"
#include "engine/connection.h"
#include "engine/engineerror.h"
#include "engine/login.h"
#include "engine/serverschemas.h"
#include "engine/serversessions.h"
#include "engine/sqlquote.h"
#include "engine/transaction.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <optional>
#include <QJsonObject>
#include <QRegularExpression>
#include <unistd.h>

namespace cli::estate {

namespace {

using engine::EngineError;

// --- on files ---

const QString runsFolderName = QStringLiteral("CopyCustomDataRuns");

QString fileOf(const QString& part) {
    return part + QStringLiteral(".json");
}

// Holds no state that changes after construction: each call opens the folders it needs again from
// m_root, so concurrent calls need no lock here. Writers are kept apart by the names of their
// staged files.
class FileRunStore final : public RunStore {
public:
    explicit FileRunStore(const QString& root) : m_root(base::FolderHandle::open(root)) {
        if (!m_root.isOpen())
            throw engine::EngineError(QStringLiteral("The root data folder cannot be opened: ") +
                                          base::systemMessage(m_root.error()),
                                      root);
    }

    QString where() const override { return m_root.filePath(runsFolderName); }

    bool create(const QString& run, const QByteArray& header) override {
        const base::FolderHandle runs = runsFolder(true);
        // Making the folder is both the test and the claim. Of two callers with the same id, one
        // makes it and the other gets EEXIST and returns false, which a separate look beforehand
        // could not ensure.
        if (const int error = runs.makeFolder(run); error == EEXIST)
            return false;
        else if (error != 0)
            fail(QStringLiteral("Cannot make the folder of the run's record"), runs.filePath(run),
                 error);
        write(run, headerPart, header, Sync::Durable);
        return true;
    }

    void write(const QString& run, const QString& part, const QByteArray& bytes,
               Sync sync) override {
        const base::FolderHandle folder = runFolder(run);
        // A name no other writer, thread or program uses at once.
        static std::atomic<unsigned> written{0};
        // For part 3, process 812 and a counter at 5 this gives ".3.812-5.new". The process id
        // separates programs and the atomic counter separates threads. The leading dot and the
        // .new ending keep a file left behind from being taken for a part by read().
        const QString staged =
            QStringLiteral(".%1.%2-%3.new").arg(part).arg(::getpid()).arg(++written);
        if (const int error = folder.writeNew(staged, bytes))
            fail(QStringLiteral("Cannot write the run's record"), folder.filePath(fileOf(part)),
                 error);
        // Readers see either the old part or the new one, since the complete file takes the name
        // in one step. When the rename fails the staged file is removed, so that failed writes do
        // not pile up in the run's folder.
        if (const int error = folder.rename(staged, fileOf(part))) {
            folder.remove(staged);
            fail(QStringLiteral("Cannot write the run's record"), folder.filePath(fileOf(part)),
                 error);
        }
        // Syncing the folder makes the rename itself durable. Sync::Whole skips it by taking 0 as
        // the error.
        if (const int error = sync == Sync::Durable ? folder.sync() : 0)
            fail(QStringLiteral("Cannot write the run's record"), folder.filePath(fileOf(part)),
                 error);
    }

    QStringList runs() override {
        // With false, a missing folder of records is not an error: it means that no run has been
        // recorded yet.
        const base::FolderHandle folder = runsFolder(false);
        QStringList ids;
        for (const QString& name : folder.names()) {
            // The name alone is not enough: a plain file that happens to be named like a run id is
            // left out.
            if (terminal::isRunId(name) &&
                folder.find(name).entry == base::FolderHandle::Entry::Folder)
                ids << name;
        }
        return ids;
    }

    // What is wrong with one run goes into its problems instead of being thrown, so that the
    // readable rest is still returned. A folder of records that exists but cannot be opened does
    // throw, from runsFolder.
    Stored read(const QString& run) override {
        Stored stored;
        const base::FolderHandle folder = runsFolder(false).folder(run);
        if (!folder.isOpen()) {
            stored.problems << QStringLiteral("The run's record %1 cannot be opened: %2.")
                                   .arg(folder.path(), base::systemMessage(folder.error()));
            return stored;
        }
        // A header that fails here does not end the read: the parts are still collected, and the
        // caller decides what a record without a header is worth.
        const base::FolderHandle::Read header = folder.read(fileOf(headerPart), largestHeader);
        if (header.entry == base::FolderHandle::Entry::File && header.error == 0)
            stored.header = header.bytes;
        else
            stored.problems << problem(folder, headerPart, header);
        // Accepts an index just as partName writes it. "0.json" and "12.json" match, while
        // "012.json" does not, so two files cannot claim the same index. At most eight digits
        // means at most 99999999, which fits an int, so toInt below cannot overflow. "run.json"
        // does not match either and is not read twice.
        static const QRegularExpression partFile(QStringLiteral("^(0|[1-9][0-9]{0,7})\\.json$"));
        for (const QString& name : folder.names()) {
            const QRegularExpressionMatch match = partFile.match(name);
            if (!match.hasMatch())
                continue;
            const base::FolderHandle::Read part = folder.read(name, largestPart);
            if (part.entry == base::FolderHandle::Entry::File && part.error == 0)
                stored.parts[match.captured(1).toInt()] = part.bytes;
            else
                stored.problems << problem(folder, match.captured(1), part);
        }
        return stored;
    }

private:
    [[noreturn]] static void fail(const QString& what, const QString& path, int error) {
        throw engine::EngineError(what + QStringLiteral(": ") + base::systemMessage(error), path);
    }

    // The order of the tests matters: a missing file without an error and a file over the size
    // limit get their own wording before the general read error. What reaches the last line had no
    // error but is not a regular file.
    static QString problem(const base::FolderHandle& folder, const QString& part,
                           const base::FolderHandle::Read& read) {
        const QString path = folder.filePath(fileOf(part));
        if (read.entry == base::FolderHandle::Entry::Missing && read.error == 0)
            return QStringLiteral("The run's record has no %1.").arg(path);
        if (read.error == EFBIG)
            return QStringLiteral("%1 is larger than a run's record can be.").arg(path);
        if (read.error != 0)
            return QStringLiteral("%1 cannot be read: %2.")
                .arg(path, base::systemMessage(read.error));
        return QStringLiteral("%1 is not a file (a link, a FIFO or a device).").arg(path);
    }

    // The folder of the records, made when MAKE says so and it is not there.
    base::FolderHandle runsFolder(bool make) const {
        base::FolderHandle runs = m_root.folder(runsFolderName);
        if (!runs.isOpen() && runs.error() == ENOENT && make) {
            // EEXIST is accepted because another run may have made the folder since the open above
            // failed. Either way it is opened again below, and that second open decides.
            if (const int error = m_root.makeFolder(runsFolderName); error != 0 && error != EEXIST)
                fail(QStringLiteral("Cannot make the folder of run records"), where(), error);
            runs = m_root.folder(runsFolderName);
        }
        // The one failure passed back to the caller is ENOENT when MAKE is false, and the handle
        // returned is then not open. Every other failure throws, and with MAKE true even ENOENT
        // does.
        if (!runs.isOpen() && (make || runs.error() != ENOENT))
            fail(runs.error() == ELOOP || runs.error() == ENOTDIR
                     ? QStringLiteral("The folder of run records is a link or no folder")
                     : QStringLiteral("The folder of run records cannot be opened"),
                 where(), runs.error());
        return runs;
    }

    // Opens the folder of an existing run and does not make one, so writing a part of a run that
    // was not created throws.
    base::FolderHandle runFolder(const QString& run) const {
        base::FolderHandle folder = runsFolder(false).folder(run);
        if (!folder.isOpen())
            fail(QStringLiteral("The folder of the run's record cannot be opened"), folder.path(),
                 folder.error());
        return folder;
    }

    // Opened once in the constructor, which throws if that fails. The other folders are reached
    // from this handle, not by resolving the root's path again.
    base::FolderHandle m_root;
};

// --- on a server ---

const QString runsSchema = QStringLiteral("copy_custom_data_runs");
const QString runsTable = QStringLiteral("runs");
const QStringList runsColumns{QStringLiteral("key"), QStringLiteral("run"),
                              QStringLiteral("record")};

// The header's key is the run id itself, and a data set's key adds its index: for run R, part 3
// has the key "R/3". create(), runs() and read() rely on this difference to tell headers from
// parts.
QString keyOf(const QString& run, const QString& part) {
    return part == headerPart ? run : run + u'/' + part;
}

// All calls share one connection, so each public method that reaches the server holds m_mutex for
// its whole length. where() needs no lock, as its text is fixed in the constructor.
class ServerRunStore final : public RunStore {
public:
    // ROOT must be a server path, which openRunStore has checked. The login provider, the sessions
    // and the path are set before connect(), which needs them.
    ServerRunStore(const engine::Location& root,
                   const std::shared_ptr<engine::ServerSessions>& sessions) {
        m_connection.setLoginProvider(&engine::loginFromSettings);
        m_connection.setServerSessions(sessions);
        m_connection.setPath(root);
        m_connection.connect();
        const engine::ServerSchema& where = root.server();
        m_where = QStringLiteral("the table %1.%2 of the database %3")
                      .arg(engine::quoteIdentifier(runsSchema), engine::quoteIdentifier(runsTable),
                           where.database);
    }

    QString where() const override { return m_where; }

    bool create(const QString& run, const QByteArray& header) override {
        const std::lock_guard lock(m_mutex);
        engine::ServerSchemas& server = schemas();
        if (!hasTable(server)) {
            // Made by another run meanwhile, the server may say so as a
            // schema that is there or as a name taken in its catalog.
            try {
                server.createSchema(runsSchema, runsTable, runsColumns, {});
            } catch (const engine::EngineError&) {
                // A failure to create is forgiven only if the table is there now, as when another
                // run made it first. Otherwise the server's own error is passed on.
                if (!hasTable(server))
                    throw;
            }
            // Also covers a createSchema that returned normally although the table still cannot be
            // found. Without this the calls below would fail with a less telling error.
            if (!hasTable(server))
                throw engine::EngineError(
                    QStringLiteral("The schema for run records is there, without "
                                   "its table of this program's"),
                    m_where);
        }
        // Each data set's part is replaced by its key: looked up through an
        // index, not by reading every record the table holds, which grows
        // with every run. A table made before it had one gets it here; one
        // that cannot (another role's, another run making it now) is only
        // slower.
        try {
            server.indexColumn(runsSchema, runsTable, QStringLiteral("key"));
        } catch (const engine::EngineError&) {
        }
        // Only a header has the bare run id as its key, so this asks whether the run has a header.
        // Rows of parts, such as "R/3", do not count.
        if (server.countRows(runsSchema, runsTable, {{QStringLiteral("key"), run}}) > 0)
            return false;
        writeRow(server, run, headerPart, header);
        return true;
    }

    void write(const QString& run, const QString& part, const QByteArray& bytes, Sync) override {
        const std::lock_guard lock(m_mutex);
        writeRow(schemas(), run, part, bytes);
    }

    QStringList runs() override {
        const std::lock_guard lock(m_mutex);
        QStringList ids;
        for (const QJsonObject& row : rows()) {
            // Picks out the header rows: there key and run are equal, while a part's row has the
            // key "R/3" beside the run R. A repeated header row adds its id once.
            const QString key = row.value(QStringLiteral("key")).toString();
            if (terminal::isRunId(key) && row.value(QStringLiteral("run")).toString() == key &&
                !ids.contains(key))
                ids << key;
        }
        return ids;
    }

    Stored read(const QString& run) override {
        const std::lock_guard lock(m_mutex);
        Stored stored;
        const QString prefix = run + u'/';
        for (const QJsonObject& row : rows()) {
            if (row.value(QStringLiteral("run")).toString() != run)
                continue;
            const QString key = row.value(QStringLiteral("key")).toString();
            // The reverse of the fromUtf8 in writeRow: records are kept as text in the table and
            // handed out as UTF-8 bytes, as the file store does.
            const QByteArray record = row.value(QStringLiteral("record")).toString().toUtf8();
            // The first header row wins. A second one goes on to the code below, where its key
            // lacks the prefix, so it is ignored.
            if (key == run && !stored.header) {
                stored.header = record;
                continue;
            }
            bool ok = false;
            const int index = key.startsWith(prefix) ? key.mid(prefix.size()).toInt(&ok) : -1;
            // Turning the number back into text must give the same key, so "R/3" is taken, while
            // "R/03" and "R/+3" are not, though toInt reads both as 3. Of two rows with the same
            // index the first is kept.
            if (ok && index >= 0 && partName(index) == key.mid(prefix.size()) &&
                !stored.parts.contains(index))
                stored.parts[index] = record;
        }
        if (!stored.header)
            stored.problems << QStringLiteral("The run's record has no header in %1.").arg(m_where);
        return stored;
    }

private:
    // Asked for on each use instead of being stored. A backend without schemas gives null, which
    // becomes an exception here, so callers get a reference they need not check.
    engine::ServerSchemas& schemas() {
        engine::ServerSchemas* server = m_connection.backend().schemas();
        if (!server)
            throw engine::EngineError(QStringLiteral("Not a server path."), m_connection.path());
        return *server;
    }

    bool hasTable(engine::ServerSchemas& server) {
        return server.tableIn(runsSchema, runsTable) == runsTable;
    }

    // Every row of the table, read once for the listings and lookups that
    // follow, until this store writes.
    const QList<QJsonObject>& rows() {
        if (!m_rows) {
            engine::ServerSchemas& server = schemas();
            // A missing table gives an empty list, which is cached too. The caller must hold
            // m_mutex, and the reference returned is good only until writeRow clears the cache.
            m_rows = hasTable(server) ? server.rows(runsSchema, runsTable) : QList<QJsonObject>();
        }
        return *m_rows;
    }

    // Replaces one part, whether or not it was there before. The caller must hold m_mutex, as this
    // changes the cache and uses the shared connection.
    void writeRow(engine::ServerSchemas& server, const QString& run, const QString& part,
                  const QByteArray& bytes) {
        const QString key = keyOf(run, part);
        // Dropped before the server is touched, so that a write that throws halfway cannot leave
        // old rows in the cache.
        m_rows.reset();
        // Deleting and inserting share one transaction, so that the old row's removal is not
        // committed without the new row.
        engine::Transaction transaction(m_connection, {});
        server.deleteRows(runsSchema, runsTable, QStringLiteral("key"), key);
        server.insertRow(runsSchema, runsTable, runsColumns, {key, run, QString::fromUtf8(bytes)});
        transaction.commit();
    }

    engine::Connection m_connection;
    // Guards m_connection and m_rows. The public methods take it and the private helpers expect it
    // held; it is not recursive, so a helper that locked it again would deadlock.
    std::mutex m_mutex;
    QString m_where;
    // No value means not read since the last write; an empty list means read, and nothing found.
    std::optional<QList<QJsonObject>> m_rows;
};

} // namespace

std::unique_ptr<RunStore> openRunStore(const engine::Location& root,
                                       const std::shared_ptr<engine::ServerSessions>& sessions) {
    if (root.isServer())
        return std::make_unique<ServerRunStore>(root, sessions);
    return std::make_unique<FileRunStore>(root.folderPath());
}

std::optional<RunRecord> readRunRecord(RunStore& store, const QString& run, QString* why) {
    RunStore::Stored stored = store.read(run);
    if (!stored.header) {
        *why = stored.problems.join(u' ');
        return std::nullopt;
    }
    QString reason;
    const std::optional<RunHeader> header = RunHeader::fromJson(*stored.header, &reason);
    // The header must name the run it was asked for. A record stored under another run's id is
    // refused here, even if it parses.
    if (!header || header->run != run) {
        *why =
            QStringLiteral("The record of run %1 in %2 cannot be read: %3.")
                .arg(run, store.where(),
                     header ? QStringLiteral("it says it is the record of another run") : reason);
        return std::nullopt;
    }
    RunRecord record;
    record.header = *header;
    record.problems = stored.problems;
    // The header's data sets are passed along, so each part is parsed against the header it
    // belongs to. A bad part costs only itself: it becomes a problem and the others are kept.
    for (const auto& [index, bytes] : stored.parts) {
        const std::optional<RunPart> part =
            RunPart::fromJson(bytes, run, header->dataSets, &reason);
        // The index inside the part must match the one it is stored under: bytes kept as part 3
        // that say 5 are left out.
        if (part && part->index == index)
            record.parts.insert(index, *part);
        else
            record.problems << QStringLiteral("The part %1 of the record of run %2 cannot be "
                                              "read: %3.")
                                   .arg(index)
                                   .arg(run,
                                        part ? QStringLiteral("it names another index") : reason);
    }
    return record;
}

QString newestRun(RunStore& store) {
    QStringList ids = store.runs();
    if (ids.isEmpty())
        throw engine::EngineError(
            QStringLiteral("No apply run is recorded in %1.").arg(store.where()));
    // Descending order puts the newest second first, so the loop can stop at the first id whose
    // leading 15 characters differ, and only the records of that second are read.
    std::sort(ids.begin(), ids.end(), std::greater<>());
    // Only the runs of the newest second can be the newest.
    QString newest;
    QString newestStarted;
    for (const QString& id : std::as_const(ids)) {
        if (id.left(15) != ids.first().left(15))
            break;
        QString why;
        const std::optional<RunRecord> record = readRunRecord(store, id, &why);
        // An unreadable record counts with an empty start, so it loses to a readable one of the
        // same second. It is still returned when it is the only one, and the reason in why is not
        // used.
        const QString started = record ? record->header.started : QString();
        if (newest.isEmpty() || startedLater(id, started, newest, newestStarted)) {
            newest = id;
            newestStarted = started;
        }
    }
    return newest;
}

bool startedLater(const QString& id, const QString& started, const QString& other,
                  const QString& otherStarted) {
    if (id.left(15) != other.left(15))
        return id > other;
    // The starts are compared as text, and an empty one sorts before any other. Equal starts fall
    // back to the id, so two different runs always have a definite order and no run is later than
    // itself.
    return started != otherStarted ? started > otherStarted : id > other;
}

} // namespace cli::estate
