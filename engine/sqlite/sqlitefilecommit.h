#pragma once

#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace engine {

class SqliteHandle;

// The files that change with a transaction of an SQLite back end (see
// Backend::stageFile). A file's new content is staged beside it, synced,
// and noted in the connection's main database (a file, see
// SqliteMainDatabase) before the transaction begins; the change itself is
// recorded in that database inside the transaction, so that SQLite's
// super-journal commits the record together with the tables. After the
// commit the change is made and the record cleared; when the program is
// killed before that, the next writer in the folder finds the committed
// record in the main database left behind and makes the change, only while
// the file is still as it was when the change was staged: one changed in
// between (a report edited since) is left as it is, and said so.
//
// Every file is reached from the folder's handle through no link, and
// every write, sync and rename is checked.
class SqliteFileCommit {
public:
    // For the connection whose main database is MAIN, the file whose own
    // part is ID, in FOLDER.
    SqliteFileCommit(const SqliteHandle& main, QString folder, QString id);
    // What is staged and not committed goes with it.
    ~SqliteFileCommit() { discard(); }
    SqliteFileCommit(const SqliteFileCommit&) = delete;
    SqliteFileCommit& operator=(const SqliteFileCommit&) = delete;

    // Throws EngineError naming TARGET.
    void stage(const QString& target, const std::optional<QByteArray>& content);
    bool isEmpty() const { return m_changes.isEmpty(); }
    // Inside the transaction, before it commits.
    void record();
    // After the commit: every change made, the record cleared; returns what
    // was left as it is, one message a file. Throws an EngineError when a
    // file cannot be put in place; the record then stays for the next
    // writer.
    QStringList completeCommitted();
    // After a rollback: what was staged removed.
    void discard() noexcept;

    // Makes the changes that connections which have gone committed in
    // FOLDER, and removes what they left; returns what was left as it is,
    // one message a file. A file that is not such a main database is left
    // alone. Throws EngineError when a committed change cannot be made.
    static QStringList completeLeftovers(const QString& folder);

    // One change, its paths relative to the folder; no staged file for a
    // removal. Made only while the target has the digest it had when
    // staged (EXPECTED; empty: there was none).
    struct Change {
        QString target;
        QString staged;
        QString expected;
    };

private:
    const SqliteHandle& m_main;
    QString m_folder;
    QString m_id;
    QList<Change> m_changes;
    QStringList m_staged;
    int m_count = 0;
};

} // namespace engine
