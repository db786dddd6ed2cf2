/*
 * Each cached fixture is a folder that counts as ready only once its marker file holds the current
 * version text; cached() tests that, and otherwise empties, builds and marks the folder.
 * Installations come from the demo builder, while data sets and masters are copied out of the base
 * installation and then resized through the engine. Work folders lie under the same cache without
 * a marker and are emptied once per Fixtures object. The free functions keep no state and work on
 * the folders they are given.
 */
#include "bench/fixtures.h"

#include "copy/copyobjects.h"
#include "demo/practicedemo.h"
#include "demo/sampledata.h"
#include "engine/connection.h"
#include "engine/location.h"
#include "engine/login.h"
#include "engine/query.h"
#include "engine/transaction.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <QDir>
#include <QFile>
#include <QSet>
#include <stdexcept>
#include <unistd.h>

namespace bench {

namespace {

// Bumped whenever what a fixture holds changes, so an old cache is rebuilt.
const QByteArray fixtureVersion = "copy-bench fixtures 1\n";
// copyFolderFiles() leaves this file out, so a copy of a finished fixture does not itself pass as
// finished.
const QString completeMarker = QStringLiteral(".complete");
// dataSet() grows from this count, and growCases() hands the table maker the same patient count as
// the base was built with. Changing either needs a new fixtureVersion, or finished folders of the
// old sizes stay in use.
constexpr int baseCaseRows = 1000;
constexpr int basePatientRows = 250;
const int masterScreenId = benchScreen.masterScreenId;

// A missing marker, an unreadable one and one with another version's text all count as not
// complete.
bool isComplete(const QString& folder) {
    QFile marker(QDir(folder).filePath(completeMarker));
    return marker.open(QIODevice::ReadOnly) && marker.readAll() == fixtureVersion;
}

// A short write throws as well, since a partial text would never match the version.
void markComplete(const QString& folder) {
    QFile marker(QDir(folder).filePath(completeMarker));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        marker.write(fixtureVersion) != fixtureVersion.size())
        throw std::runtime_error(("Cannot write " + marker.fileName()).toStdString());
}

// A folder left half-built by an interrupted run is started over.
void startOver(const QString& folder) {
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("Cannot create " + folder).toStdString());
}

// fsync works on the file, not on the descriptor that wrote it, so a fresh read-only one is enough
// to push out what an earlier copy left in the page cache.
void flushToDisk(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        // The open may have worked and only the fsync failed; the descriptor is then closed before
        // the throw.
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(("Cannot flush " + path).toStdString());
    }
    ::close(fd);
}

// QFile::copy refuses to overwrite, so an existing target has to go first.
void copyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error(("Cannot copy " + from + " to " + to).toStdString());
}

} // namespace

Fixtures::Fixtures(const QString& cacheFolder) : m_cache(cacheFolder) {}

// The cached folder of that name, built first when a run has not finished it.
QString Fixtures::cached(const QString& name, const std::function<void(const QString&)>& build) {
    const QString folder = QDir(m_cache).filePath(name);
    if (!isComplete(folder)) {
        startOver(folder);
        build(folder);
        // Comes last: if build throws or the run is interrupted, the marker is missing and the
        // next call starts over.
        markComplete(folder);
    }
    return folder;
}

// The name alone is the cache key. Two sets of options under one name would share whichever was
// built first. The installation sits one level down, so the marker stays outside its data folder.
QString Fixtures::installation(const QString& name, const demo::Options& options) {
    const QString folder = cached(name, [&options](const QString& folder) {
        demo::buildInstallation(QDir(folder).filePath(QStringLiteral("installation")), options);
    });
    return QDir(folder).filePath(QStringLiteral("installation"));
}

QString Fixtures::base() {
    demo::Options options;
    options.fastHash = true;
    options.caseRows = baseCaseRows;
    options.patientRows = basePatientRows;
    return installation(QStringLiteral("base"), options);
}

QString Fixtures::dataSet(int caseRows) {
    if (caseRows < baseCaseRows)
        throw std::runtime_error("A case table is grown from the demo's, never shrunk.");
    // The row count is part of the key, so each size has its own folder. For 100,000 rows,
    // cases-100000 starts as the plain practice with 1,000 cases and gains 99,000.
    return cached(QStringLiteral("cases-%1").arg(caseRows),
                  [this, caseRows](const QString& folder) {
                      copyFolderFiles(listedDataPath(base(), demo::names::plain), folder);
                      if (caseRows > baseCaseRows)
                          growCases(folder, baseCaseRows, caseRows);
                  });
}

QString Fixtures::master(int screenRows) {
    return cached(QStringLiteral("master-%1").arg(screenRows),
                  [this, screenRows](const QString& folder) {
                      copyFolderFiles(QDir(base()).filePath(QStringLiteral("QuillFenEMC")), folder);
                      // Works in both directions, so unlike dataSet() a master may have fewer rows
                      // than the one it is copied from.
                      resizeScreen(folder, screenRows);
                  });
}

QString Fixtures::estateSource() {
    demo::Options options;
    options.fastHash = true;
    return installation(QStringLiteral("estate-source"), options);
}

// Later calls with the same name return the folder with its contents kept; a new Fixtures object
// empties it again.
QString Fixtures::workFolder(const QString& name) {
    const QString folder = QDir(m_cache).filePath(QStringLiteral("work/") + name);
    if (!m_emptied.contains(folder)) {
        startOver(folder);
        m_emptied.insert(folder);
    }
    return folder;
}

// Takes the numbers from `from` up to but not including `to`, so the table must already hold the
// earlier ones. Nothing is added when `from` is not below `to`.
void growCases(const QString& folder, int from, int to) {
    const QList<demo::SampleTable> tables = demo::customDataTables(basePatientRows, to, {});
    const demo::SampleTable& cases = tables.at(1);
    QStringList columns;
    for (const engine::TableColumn& column : cases.columns)
        columns.append(column.name);

    engine::Connection connection;
    connection.setLoginProvider(&engine::loginFromSettings);
    connection.setPath(folder);
    // In batches, so that a million cases are never all in memory at once.
    constexpr int batchRows = 50'000;
    // From 1,000 to 100,000 this makes two batches: 1,000 to 50,999, then 51,000 to 99,999, where
    // std::min cuts the second one short.
    for (int start = from; start < to; start += batchRows) {
        QList<QVariantList> batch;
        for (int i = start; i < std::min(to, start + batchRows); ++i)
            batch.append(cases.values(i));
        demo::insertRows(connection, cases.name, columns, batch);
    }
}

// The whole layout is read into memory before the delete, because the new rows are made from the
// old ones.
void resizeScreen(const QString& folder, int rows) {
    engine::Connection connection;
    connection.setLoginProvider(&engine::loginFromSettings);
    connection.setPath(folder);
    engine::Query read(connection);
    // The stored order: SQLite's rowid, a server's ctid.
    read.setSql({QStringLiteral("Select * From MWSCD Where \"Screen ID\" = :id Order By ") +
                 (engine::Location::parse(folder).isServer() ? QStringLiteral("ctid")
                                                             : QStringLiteral("rowid"))});
    read.setParam(QStringLiteral("id"), masterScreenId);
    read.open();
    QStringList columns;
    for (int i = 1; i <= read.fieldCount(); ++i)
        columns.append(read.field(i).name);
    // The query counts its fields from 1, the row lists built here from 0.
    const int itemNumber = *read.findField(QStringLiteral("Item Number")) - 1;
    QList<QVariantList> layout;
    for (read.first(); !read.eof(); read.next()) {
        QVariantList row;
        for (int i = 1; i <= read.fieldCount(); ++i)
            row.append(read.value(i));
        layout.append(row);
    }
    read.close();
    // Checked before anything is deleted; an empty layout would also make the modulo below divide
    // by zero.
    if (layout.isEmpty())
        throw std::runtime_error("The master copy holds no UB screen to grow.");

    // With a layout of 40 rows and 100 wanted, k = 40 takes layout row 0 again and gets Item
    // Number 41. The numbers thus run from 1 without gaps or repeats, while the other columns are
    // repeated unchanged.
    QList<QVariantList> grown;
    for (int k = 0; k < rows; ++k) {
        QVariantList row = layout.at(k % layout.size());
        row[itemNumber] = k + 1;
        grown.append(row);
    }
    engine::Query remove(connection);
    remove.setSql({QStringLiteral("Delete From MWSCD Where \"Screen ID\" = :id")});
    remove.setParam(QStringLiteral("id"), masterScreenId);
    remove.execSql();
    demo::insertRows(connection, QStringLiteral("MWSCD"), columns, grown);
}

// Four digits are a minimum, not a limit: index 9999 gives "Practice 10000".
QString practiceName(int index) {
    return QStringLiteral("Practice %1").arg(index + 1, 4, 10, QLatin1Char('0'));
}

QString listedDataPath(const QString& root, const QString& name) {
    engine::Connection connection;
    connection.setPath(root);
    engine::Query find(connection);
    find.setSql({QStringLiteral("Select \"Data Path\" From MWDBLIST Where \"Dataset Name\" = :n")});
    find.setParam(QStringLiteral("n"), name);
    find.open();
    return find.fieldAsString(QStringLiteral("Data Path"));
}

void writeDataSetList(const QString& root, const QList<std::pair<QString, QString>>& entries) {
    engine::Connection connection;
    connection.setLoginProvider(&engine::loginFromSettings);
    connection.setPath(root);
    engine::Transaction transaction(connection, {QStringLiteral("MWDBLIST")});
    engine::Query remove(connection);
    remove.setSql({QStringLiteral("Delete From MWDBLIST")});
    remove.execSql();
    engine::Query insert(connection);
    insert.setSql({QStringLiteral("Insert Into MWDBLIST (\"Dataset Name\", \"Data Path\") "
                                  "Values (:name, :path)")});
    // One insert statement serves all entries, with both parameters set anew for each.
    for (const auto& [name, path] : entries) {
        insert.setParam(QStringLiteral("name"), name);
        insert.setParam(QStringLiteral("path"), path);
        insert.execSql();
    }
    transaction.commit();
}

// Files that only the target holds are left alone.
void copyFolderFiles(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& entry : QDir(from).entryList(QDir::Files | QDir::Hidden)) {
        if (entry != completeMarker)
            copyFile(QDir(from).filePath(entry), QDir(to).filePath(entry));
    }
}

void restoreFiles(const QString& from, const QString& to, const QStringList& files) {
    QDir().mkpath(to);
    for (const QString& file : files) {
        const QString target = QDir(to).filePath(file);
        // A rollback journal left by an earlier run would be played back into the fresh copy when
        // SQLite next opens it, so it goes before the file is replaced.
        QFile::remove(target + QStringLiteral("-journal"));
        copyFile(QDir(from).filePath(file), target);
        flushToDisk(target);
    }
}

} // namespace bench
