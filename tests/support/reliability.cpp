/*
 * Holds a data folder's files in memory, checks its table files through SQLite and sorts what a
 * Copy left there into a verdict. A FolderSnapshot is taken first; restore() then puts the folder
 * back between runs, while changedFiles() only compares. integrityProblems opens the tables for
 * writing, so it can itself change the folder by rolling back a journal. InstalledScreen adds the
 * shipped columns and records its reference rows when it is made, so a snapshot meant to hold
 * those columns has to be taken after it.
 */
#include "tests/support/reliability.h"

#include "base/product.h"
#include "copy/addfields.h"
#include "copy/columnlist.h"
#include "engine/connection.h"
#include "engine/table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <sqlite3.h>

FolderSnapshot::FolderSnapshot(const QString& folder) : m_folder(folder) {
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        m_files.insert(name, fileBytes(QDir(folder).filePath(name)));
}

// Rewrites every kept file in full, changed or not. QDir::Files leaves out hidden files, so a dot
// file is neither kept nor removed.
void FolderSnapshot::restore() const {
    const QDir dir(m_folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        if (!m_files.contains(name))
            QFile::remove(dir.filePath(name));
    }
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        QFile file(dir.filePath(it.key()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(it.value()) != it.value().size())
            qFatal("cannot restore %s", qPrintable(file.fileName()));
    }
}

QStringList FolderSnapshot::changedFiles() const {
    const QDir dir(m_folder);
    QStringList changed;
    for (const QString& name : dir.entryList(QDir::Files)) {
        // value() gives empty bytes for an unknown name, so contains() is what reports a new file
        // of zero length.
        if (!m_files.contains(name) || m_files.value(name) != fileBytes(dir.filePath(name)))
            changed << name;
    }
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (!dir.exists(it.key()))
            changed << it.key();
    }
    return changed;
}

QStringList integrityProblems(const QString& folder) {
    QStringList problems;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.ADT")}, QDir::Files)) {
        sqlite3* db = nullptr;
        QStringList result;
        // SQLite can play back a journal only when it may write; without the create flag a file
        // that is gone is an error, not a new database.
        int rc = sqlite3_open_v2(QFile::encodeName(dir.filePath(name)).constData(), &db,
                                 SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* stmt = nullptr;
        if (rc == SQLITE_OK)
            rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
        while (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            result << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        if (rc != SQLITE_OK)
            result << QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        // Exactly one row saying ok passes; a check that ended without a row leaves the list empty
        // and is reported too.
        if (result != QStringList{QStringLiteral("ok")})
            problems << name + QStringLiteral(": ") + result.join(u"; ");
    }
    // A journal may stay behind when deleting it failed, but only as an empty
    // or zeroed one: a journal still hot would be a rollback that never ran.
    static const QByteArray hotMagic = QByteArray::fromHex("d9d505f920a163d7");
    // Has to follow the loop above, whose reads are what roll a journal back.
    for (const QString& name : dir.entryList({QStringLiteral("*-journal")}, QDir::Files)) {
        if (fileBytes(dir.filePath(name)).startsWith(hotMagic))
            problems << name + QStringLiteral(": hot journal left behind");
    }
    return problems;
}

quint32 killSeed() {
    // The shift keeps the random number within envOr's int: 4294967295 becomes 2147483647. A
    // negative setting wraps, so -1 gives the seed 4294967295.
    return quint32(envOr("COPYDATA_KILL_SEED", int(QRandomGenerator::global()->generate() >> 1)));
}

void addShippedColumns(const QString& folder) {
    engine::Connection conn;
    conn.setPath(folder);
    engine::Table table(conn);
    copy::addCustomFields(table, base::product::ScreenType::Case, copy::shippedColumnList(), {});
}

namespace {

const QString screenDescription = base::product::institutionalUb.description;

engine::Rows headersOtherThan(const QString& folder, qint64 screenId) {
    return queryRows(
        folder, QStringLiteral("Select * From MWSCR Where \"Screen ID\" <> :id Order By rowid"),
        {{QStringLiteral("id"), screenId}});
}

} // namespace

InstalledScreen::InstalledScreen(const DemoFixture& demo, const QString& dataSet)
    : folder(demo.folder(dataSet)), canonicalFolder(QFileInfo(folder).canonicalFilePath() + u'/') {
    addShippedColumns(folder);
    // Looked up before the rows below, since the id decides which are this screen's and which
    // belong to others.
    id = screenId(folder, screenDescription, 2);
    before = screenRows(folder, id);
    master = screenRows(demo.installation.masterFolder, 4);
    otherHeaders = headersOtherThan(folder, id);
    otherScreens = otherScreenRows(folder, id);
}

QString InstalledScreen::verdict() const {
    const qint64 now = screenId(folder, screenDescription, 2);
    // Also catches a header that is gone, as now is then -1; a data set that started without one
    // may get a new id.
    if (id >= 0 && now != id)
        return QStringLiteral("header row changed");
    // Leaves out the id found now, so a newly added screen does not count as a change to the
    // others.
    if (headersOtherThan(folder, now) != otherHeaders)
        return QStringLiteral("other header rows changed");
    if (otherScreenRows(folder, now) != otherScreens)
        return now < 0 ? QStringLiteral("layout rows without their header")
                       : QStringLiteral("other screens changed");
    if (now < 0)
        return QStringLiteral("before");
    const engine::Rows rows = screenRows(folder, now);
    // Without the id test, a new header with no rows would match an empty before and pass as
    // untouched.
    if (id >= 0 && rows == before)
        return QStringLiteral("before");
    if (rows == master)
        return QStringLiteral("master");
    if (rows.isEmpty())
        return QStringLiteral("header without its rows");
    // Also reached when the count is right but the content differs.
    return QStringLiteral("partial screen: %1 rows (before %2, master %3)")
        .arg(rows.size())
        .arg(id >= 0 ? QString::number(before.size()) : QStringLiteral("no header"))
        .arg(master.size());
}
