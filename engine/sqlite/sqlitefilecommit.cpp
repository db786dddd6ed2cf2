#include "engine/sqlite/sqlitefilecommit.h"

#include "base/folderhandle.h"
#include "engine/engineerror.h"
#include "engine/sqlite/sqlitehandle.h"
#include "engine/sqlite/sqlitemainfile.h"

#include <cerrno>
#include <cstring>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <sys/stat.h>

namespace engine {

namespace {

using Change = SqliteFileCommit::Change;

// Larger than any file this program stages (a report).
constexpr qint64 largestFile = 64 << 20;

QString digestOf(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

[[noreturn]] void fail(const QString& what, int error, const QString& path) {
    throw EngineError(what + QStringLiteral(": ") + base::systemMessage(error), path);
}

// A path relative to the folder that names a file this program may change
// there: a plain one, by no "..". A record read back from a main database
// left behind is data from anywhere, and is held to this as well.
bool isPlainRelative(const QString& relative) {
    if (relative.isEmpty() || QDir::isAbsolutePath(relative) || relative.contains(u'\\'))
        return false;
    for (const QString& part : relative.split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return true;
}

// The folder that holds RELATIVE in FOLDER, reached from the folder's
// handle through no link (not open when a folder on the way is missing, a
// link or no folder), and the file's own name there.
struct FileWithin {
    base::FolderHandle parent;
    QString name;
    QString path; // for messages
};

FileWithin fileWithin(const QString& folder, const QString& relative) {
    FileWithin file;
    file.path = QDir(folder).filePath(relative);
    QStringList parts = relative.split(u'/');
    file.name = parts.takeLast();
    file.parent = base::FolderHandle::open(folder);
    for (const QString& part : std::as_const(parts))
        file.parent = file.parent.folder(part);
    return file;
}

// The file's digest as a change records it: empty when there is none;
// throws when something else than a regular file stands there, or it
// cannot be read.
QString recordedDigest(const FileWithin& file) {
    const base::FolderHandle::Read read = file.parent.read(file.name, largestFile);
    if (read.error != 0)
        fail(QStringLiteral("Cannot read the file"), read.error, file.path);
    if (read.entry == base::FolderHandle::Entry::Missing)
        return {};
    if (read.entry != base::FolderHandle::Entry::File)
        throw EngineError(
            QStringLiteral("The file is a link or not a regular file; it is not changed."),
            file.path);
    return digestOf(read.bytes);
}

bool isStagedName(const QString& relative) {
    const QString name = QFileInfo(relative).fileName();
    return name.startsWith(QLatin1String(".copydata-")) && name.endsWith(QLatin1String(".staged"));
}

QString leftAsItIs(const QString& path) {
    return EngineError(QStringLiteral("The file has changed since a restore that was cut short "
                                      "staged what it puts back; it is left as it is, and the "
                                      "restore's change of it was not made."),
                       path)
        .text();
}

// Makes one committed change, only while its target is as it was when the
// change was staged; one made already (the staged file gone, the removed
// file gone) is not made again. A record that names no file this program
// would change is passed over. Returns what was left undone, and why.
std::optional<QString> makeChange(const QString& folder, const Change& change) {
    if (!isPlainRelative(change.target))
        return std::nullopt;
    const FileWithin target = fileWithin(folder, change.target);
    // Its folder gone, or a link now: a removal has nothing left to remove;
    // what was to be put back is not put anywhere else.
    if (!target.parent.isOpen()) {
        if (change.staged.isEmpty() && target.parent.error() == ENOENT)
            return std::nullopt;
        return leftAsItIs(target.path);
    }
    const QString staged = QFileInfo(change.staged).fileName();
    if (!change.staged.isEmpty()) {
        if (!isPlainRelative(change.staged) || !isStagedName(change.staged) ||
            QFileInfo(change.staged).path() != QFileInfo(change.target).path() ||
            target.parent.find(staged).entry != base::FolderHandle::Entry::File)
            return std::nullopt;
    }
    const base::FolderHandle::Read now = target.parent.read(target.name, largestFile);
    // Larger than any file staged over: not the one that was there.
    const bool changed = now.error == EFBIG || now.entry == base::FolderHandle::Entry::Folder ||
                         now.entry == base::FolderHandle::Entry::Other;
    if (now.error != 0 && !changed)
        fail(QStringLiteral("Cannot read the file"), now.error, target.path);
    const QString digest =
        now.entry == base::FolderHandle::Entry::File ? digestOf(now.bytes) : QString();
    if (!change.staged.isEmpty()) {
        if (changed || digest != change.expected) {
            target.parent.remove(staged);
            return leftAsItIs(target.path);
        }
        if (const int error = target.parent.rename(staged, target.name))
            fail(QStringLiteral("Cannot put the file in place"), error, target.path);
    } else {
        if (now.entry == base::FolderHandle::Entry::Missing)
            return std::nullopt;
        if (changed || digest != change.expected)
            return leftAsItIs(target.path);
        if (const int error = target.parent.remove(target.name))
            fail(QStringLiteral("Cannot remove the file"), error, target.path);
    }
    if (const int error = target.parent.sync())
        fail(QStringLiteral("Cannot write the folder to the disk"), error, target.parent.path());
    return std::nullopt;
}

// A staged file that the change it was made for no longer needs.
void removeStaged(const QString& folder, const QString& staged) noexcept {
    if (!isPlainRelative(staged) || !isStagedName(staged))
        return;
    const FileWithin file = fileWithin(folder, staged);
    if (file.parent.find(file.name).entry == base::FolderHandle::Entry::File)
        file.parent.remove(file.name);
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
    // Read only when it is a regular file, no link, never waited on.
    const base::FolderHandle::Read read =
        base::FolderHandle::open(folder).read(QFileInfo(superJournal).fileName(), 1 << 20);
    if (read.error != 0 || read.entry != base::FolderHandle::Entry::File)
        return;
    const QByteArray& names = read.bytes;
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
    const FileWithin file =
        isPlainRelative(relative) ? fileWithin(m_folder, relative) : FileWithin{};
    if (!file.parent.isOpen())
        throw EngineError(
            QStringLiteral("The file lies outside the data folder or behind a link; it is not "
                           "changed."),
            target);
    // As it is now: the change is made later only while it stays so.
    Change change{relative, {}, recordedDigest(file)};
    // Nothing there, nothing to remove.
    if (!content && change.expected.isEmpty())
        return;
    if (content)
        change.staged =
            QDir::cleanPath(QFileInfo(relative).path() + QStringLiteral("/.copydata-") + m_id +
                            u'-' + QString::number(++m_count) + QStringLiteral(".staged"));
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
        const base::FolderHandle::Found old = file.parent.find(file.name);
        const std::optional<mode_t> mode = old.entry == base::FolderHandle::Entry::File
                                               ? std::optional<mode_t>(old.mode & 07777)
                                               : std::nullopt;
        if (const int error =
                file.parent.writeNew(QFileInfo(change.staged).fileName(), *content, mode))
            fail(QStringLiteral("Cannot stage the new content beside the file"), error, target);
        if (const int error = file.parent.sync())
            fail(QStringLiteral("Cannot write the folder to the disk"), error, file.parent.path());
    }
    m_changes.append(change);
}

void SqliteFileCommit::record() {
    for (const Change& change : std::as_const(m_changes))
        m_main.exec(QStringLiteral("INSERT INTO copydata_changes VALUES (?1, ?2, ?3)"),
                    {change.target, change.staged, change.expected}, change.target);
}

QStringList SqliteFileCommit::completeCommitted() {
    const QList<Change> changes = std::exchange(m_changes, {});
    m_staged.clear();
    QStringList left;
    for (const Change& change : changes) {
        if (const std::optional<QString> undone = makeChange(m_folder, change))
            left << *undone;
    }
    inOneCommit(m_main, m_folder, [&] {
        m_main.exec(QStringLiteral("DELETE FROM copydata_changes"), {}, m_folder);
        m_main.exec(QStringLiteral("DELETE FROM copydata_staged"), {}, m_folder);
    });
    return left;
}

void SqliteFileCommit::discard() noexcept {
    m_changes.clear();
    if (m_staged.isEmpty())
        return;
    for (const QString& staged : std::as_const(m_staged))
        removeStaged(m_folder, staged);
    m_staged.clear();
    try {
        m_main.exec(QStringLiteral("DELETE FROM copydata_staged"), {}, m_folder);
    } catch (const EngineError&) {
        // The next writer removes what the note names, all of it gone already.
    }
}

QStringList SqliteFileCommit::completeLeftovers(const QString& folder) {
    QStringList leftAlone;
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
            for (const Change& change : std::as_const(changes)) {
                if (const std::optional<QString> undone = makeChange(folder, change))
                    leftAlone << *undone;
            }
        } catch (...) {
            left->keep();
            throw;
        }
        for (const QString& file : std::as_const(staged))
            removeStaged(folder, file);
        // A journal still there once the file was read held nothing to roll back.
        QFile::remove(path + QStringLiteral("-journal"));
        const QFileInfo main(path);
        for (const QString& name :
             main.dir().entryList({main.fileName() + QStringLiteral("-mj*")},
                                  QDir::Files | QDir::Hidden | QDir::NoSymLinks))
            finishSuperJournal(folder, main.dir().filePath(name));
    }
    return leftAlone;
}

} // namespace engine
