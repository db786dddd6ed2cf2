#include "sqlitefilecommit.h"

#include "engineerror.h"
#include "enginefile.h"
#include "sqlitehandle.h"
#include "sqlitemainfile.h"

#include <cerrno>
#include <cstring>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <unistd.h>

namespace practice {

namespace {

using Change = SqliteFileCommit::Change;

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The path of RELATIVE in FOLDER when it names a file this program may
// change there: inside the folder, by no "..", not itself a link; empty
// otherwise. A record read back from a main database left behind is data
// from anywhere, and is held to this as well.
QString pathInside(const QString& folder, const QString& relative) {
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.contains(u'\\') ||
        relative.split(u'/').contains(QStringLiteral("..")))
        return {};
    const QString path = QDir(folder).filePath(relative);
    const QFileInfo info(path);
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(info.path()).canonicalFilePath();
    if (info.isSymLink() || root.isEmpty() || parent.isEmpty() ||
        (parent != root && !parent.startsWith(root + u'/')))
        return {};
    return path;
}

bool isStagedName(const QString& relative) {
    const QString name = QFileInfo(relative).fileName();
    return name.startsWith(QLatin1String(".copydata-")) && name.endsWith(QLatin1String(".staged"));
}

// Makes one committed change; one made already (the staged file gone, the
// removed file gone or replaced since) is not made again. A record that
// names no file this program would change is passed over.
void makeChange(const QString& folder, const Change& change) {
    const QString target = pathInside(folder, change.target);
    if (target.isEmpty())
        return;
    if (!change.staged.isEmpty()) {
        const QString staged = pathInside(folder, change.staged);
        if (staged.isEmpty() || !isStagedName(change.staged) ||
            QFileInfo(staged).absolutePath() != QFileInfo(target).absolutePath() ||
            !QFileInfo(staged).isFile())
            return;
        if (::rename(QFile::encodeName(staged).constData(),
                     QFile::encodeName(target).constData()) != 0)
            throw EngineError(QStringLiteral("Cannot put the file in place: ") + systemError(),
                              target);
    } else {
        if (!QFileInfo(target).isFile() || fileDigest(target) != change.expected)
            return;
        if (::unlink(QFile::encodeName(target).constData()) != 0)
            throw EngineError(QStringLiteral("Cannot remove the file: ") + systemError(), target);
    }
    syncFolder(QFileInfo(target).absolutePath());
}

// BODY's statements on the main database in one commit of their own, or
// none of them.
template <typename Body>
void inOneCommit(const SqliteHandle& db, const QString& object, Body&& body) {
    db.exec(QStringLiteral("BEGIN"), {}, object);
    try {
        body();
        db.exec(QStringLiteral("COMMIT"), {}, object);
    } catch (...) {
        try {
            db.exec(QStringLiteral("ROLLBACK"), {}, object);
        } catch (const EngineError&) {
            // SQLite rolled back already.
        }
        throw;
    }
}

// A super-journal that a writer which has gone left beside its main
// database: SQLite's list of the journals of a commit over several files
// that never finished. Each table file it names in the folder is opened, so
// that SQLite rolls its journal back while the list is still there to say
// that it must; then nothing needs the list, which goes.
void finishSuperJournal(const QString& folder, const QString& superJournal) {
    QFile file(superJournal);
    if (QFileInfo(superJournal).isSymLink() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray names = file.read(1 << 20);
    file.close();
    const QString root = QFileInfo(folder).canonicalFilePath();
    for (const QByteArray& name : names.split('\0')) {
        const QString journal = QFile::decodeName(name);
        if (!journal.endsWith(QLatin1String("-journal")))
            continue;
        const QString table = journal.chopped(int(std::strlen("-journal")));
        const QFileInfo info(table);
        if (info.isSymLink() || !info.isFile() ||
            QFileInfo(info.absolutePath()).canonicalFilePath() != root)
            continue;
        try {
            const SqliteHandle db(QFile::encodeName(table), SQLITE_OPEN_READWRITE, 0, table);
            db.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"), {}, table);
        } catch (const EngineError&) {
            // Busy or unreadable: the list stays for SQLite to use later.
            return;
        }
    }
    QFile::remove(superJournal);
}

bool hasTable(const SqliteHandle& db, const QString& table, const QString& object) {
    return !db.exec(
                  QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1"),
                  {table}, object)
                .isEmpty();
}

} // namespace

SqliteFileCommit::SqliteFileCommit(const SqliteHandle& main, QString folder, QString id)
    : m_main(main), m_folder(std::move(folder)), m_id(std::move(id)) {}

void SqliteFileCommit::stage(const QString& target, const std::optional<QByteArray>& content) {
    const QString relative = QDir(m_folder).relativeFilePath(target);
    if (pathInside(m_folder, relative).isEmpty())
        throw EngineError(
            QStringLiteral("The file lies outside the data folder or behind a link; it is not "
                           "changed."),
            target);
    Change change{relative, {}, {}};
    if (!content) {
        change.expected = fileDigest(target);
        // Nothing there, nothing to remove.
        if (change.expected.isEmpty())
            return;
    } else {
        change.staged =
            QDir::cleanPath(QFileInfo(relative).path() + QStringLiteral("/.copydata-") + m_id +
                            u'-' + QString::number(++m_count) + QStringLiteral(".staged"));
    }
    // Made before the transaction, in one commit of their own: only the
    // record goes inside it. A staged file is noted before it is made, so
    // that a kill in between leaves nothing the next writer would not find.
    inOneCommit(m_main, target, [&] {
        m_main.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS copydata_staged (file TEXT NOT NULL)"), {},
            target);
        m_main.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS copydata_changes "
                                   "(target TEXT NOT NULL, staged TEXT, expected TEXT)"),
                    {}, target);
        if (content)
            m_main.exec(QStringLiteral("INSERT INTO copydata_staged VALUES (?1)"), {change.staged},
                        target);
    });
    if (content) {
        m_staged << change.staged;
        if (!writeNewFile(QDir(m_folder).filePath(change.staged), *content, target))
            throw EngineError(QStringLiteral("Cannot stage the new content beside the file: ") +
                                  systemError(),
                              target);
        syncFolder(QFileInfo(target).absolutePath());
    }
    m_changes.append(change);
}

void SqliteFileCommit::record() {
    for (const Change& change : std::as_const(m_changes))
        m_main.exec(QStringLiteral("INSERT INTO copydata_changes VALUES (?1, ?2, ?3)"),
                    {change.target, change.staged, change.expected}, change.target);
}

void SqliteFileCommit::completeCommitted() {
    const QList<Change> changes = std::exchange(m_changes, {});
    m_staged.clear();
    for (const Change& change : changes)
        makeChange(m_folder, change);
    inOneCommit(m_main, m_folder, [&] {
        m_main.exec(QStringLiteral("DELETE FROM copydata_changes"), {}, m_folder);
        m_main.exec(QStringLiteral("DELETE FROM copydata_staged"), {}, m_folder);
    });
}

void SqliteFileCommit::discard() noexcept {
    m_changes.clear();
    if (m_staged.isEmpty())
        return;
    for (const QString& staged : std::as_const(m_staged)) {
        if (const QString path = pathInside(m_folder, staged); !path.isEmpty())
            QFile::remove(path);
    }
    m_staged.clear();
    try {
        m_main.exec(QStringLiteral("DELETE FROM copydata_staged"), {}, m_folder);
    } catch (const EngineError&) {
        // The next writer removes what the note names, all of it gone already.
    }
}

void SqliteFileCommit::completeLeftovers(const QString& folder) {
    for (const QString& path : SqliteMainFile::namedLikeOne(folder)) {
        const std::unique_ptr<SqliteMainFile> left = SqliteMainFile::claim(path);
        if (!left)
            continue;
        QList<Change> changes;
        QStringList staged;
        try {
            // Opening it rolls back what it held uncommitted: a transaction
            // cut short leaves no record of its changes.
            const SqliteHandle db(QFile::encodeName(path), SQLITE_OPEN_READWRITE, 0, path);
            if (hasTable(db, QStringLiteral("copydata_changes"), path)) {
                for (const Row& row : db.exec(QStringLiteral("SELECT target, staged, expected FROM "
                                                             "copydata_changes ORDER BY rowid"),
                                              {}, path))
                    changes.append({row.value(0).toString(), row.value(1).toString(),
                                    row.value(2).toString()});
            }
            if (hasTable(db, QStringLiteral("copydata_staged"), path)) {
                for (const Row& row :
                     db.exec(QStringLiteral("SELECT file FROM copydata_staged"), {}, path))
                    staged << row.value(0).toString();
            }
        } catch (const EngineError&) {
            // Not a main database of this program's: left as it is.
            left->keep();
            continue;
        }
        try {
            for (const Change& change : std::as_const(changes))
                makeChange(folder, change);
        } catch (...) {
            left->keep();
            throw;
        }
        for (const QString& file : std::as_const(staged)) {
            if (const QString stagedPath = pathInside(folder, file);
                !stagedPath.isEmpty() && isStagedName(file))
                QFile::remove(stagedPath);
        }
        // A journal still there once the file was read held nothing to roll back.
        QFile::remove(path + QStringLiteral("-journal"));
        const QFileInfo main(path);
        for (const QString& name :
             main.dir().entryList({main.fileName() + QStringLiteral("-mj*")},
                                  QDir::Files | QDir::Hidden | QDir::NoSymLinks))
            finishSuperJournal(folder, main.dir().filePath(name));
    }
}

} // namespace practice
