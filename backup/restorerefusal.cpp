/*
 * Words the refusals of a restore and turns them into its result. The refusing functions compose
 * two texts, a full message that ends with what became of the restore and a bare reason, and throw
 * both as BackupRefused. guardedRestore() catches that, or an engine error, and copies the texts
 * into the RestoreResult it returns. changedSinceCopy() throws nothing itself: it returns the
 * words that refuseChangedSinceCopy() takes as the subject of its sentence.
 */
#include "backup/restorerefusal.h"

#include "engine/engineerror.h"
#include "engine/tabledigest.h"

namespace backup {

namespace {

const QString nothingRestored = QStringLiteral("Nothing was restored");

// Starts in lower case because it follows "Nothing was restored; " in the same sentence, and
// brings the full stop that ends it.
const QString forceAdvice =
    QStringLiteral("restore --force restores it all the same, after a backup of the data set as "
                   "it is now.");

// A sentence: what it says ends in a full stop.
QString sentence(const QString& text) {
    // "Gone" and "Gone." both come out as "Gone.", so callers may pass a text with or without its
    // full stop.
    return text + (text.endsWith(u'.') ? QString() : QStringLiteral("."));
}

} // namespace

void refuseRestore(const QString& message) {
    throw BackupRefused{sentence(message) + u' ' + nothingRestored + u'.', sentence(message)};
}

void refuseChangedSinceCopy(const QString& what, const BackupManifest& manifest) {
    // The time is kept in ISO form, so 2024-05-01T10:20:30 reads 2024-05-01 10:20:30 here.
    // replace() changes the string it is called on, hence the copy of the manifest's own. Both
    // values go into one arg() call, so a "%2" inside a table's name is not taken for a
    // placeholder.
    const QString reason =
        QStringLiteral("%1 has changed since the Copy that this backup, taken %2, undoes: "
                       "putting it back would lose the work done since.")
            .arg(what, QString(manifest.created).replace(u'T', u' '));
    throw BackupRefused{reason + u' ' + nothingRestored + QStringLiteral("; ") + forceAdvice,
                        reason};
}

void refuseEarlierFormat(const BackupManifest& manifest) {
    const QString reason =
        manifest.isFirstFormat()
            ? QStringLiteral("This backup was taken by an earlier version of the program, "
                             "which recorded no digests: whether its tables have changed since "
                             "the Copy cannot be told.")
            : QStringLiteral("This backup was taken by an earlier version of the program, "
                             "which recorded its digests in a form this version does not "
                             "compare: whether its tables have changed since the Copy cannot "
                             "be told.");
    throw BackupRefused{reason + u' ' + nothingRestored + QStringLiteral("; ") + forceAdvice,
                        reason};
}

void refuseWithoutDigests(const QString& backup, const QStringList& missing) {
    const QString reason =
        QStringLiteral("The backup %1 records no digest, or a malformed one, of %2: whether it "
                       "is whole and what has changed since the Copy cannot be told.")
            .arg(backup, missing.join(QStringLiteral(", ")));
    throw BackupRefused{reason + u' ' + nothingRestored + QStringLiteral("; ") + forceAdvice,
                        reason};
}

QString changedSinceCopy(const QString& table, const QString& now, const QString& after) {
    using engine::TableDigest;
    const std::optional<engine::TableDigest> nowParts = engine::TableDigest::fromText(now);
    const std::optional<engine::TableDigest> afterParts = engine::TableDigest::fromText(after);
    // A text that does not parse as a digest cannot tell which part changed, so the table as a
    // whole is named.
    if (!nowParts || !afterParts)
        return table;
    const QStringList changed = nowParts->changedParts(*afterParts);
    // Only the first changed part is named, however many there are. value(0) gives an empty string
    // for an empty list, so it may stand before the isEmpty() test.
    const QString part = changed.value(0);
    if (changed.isEmpty() || part == engine::TableDigest::definition ||
        part == engine::TableDigest::rows)
        return table;
    if (part == engine::TableDigest::counter)
        return QStringLiteral("The AUTOINCREMENT counter of %1").arg(table);
    if (part == engine::TableDigest::rowSecurity)
        return QStringLiteral("Row-level security on %1").arg(table);
    // KIND/NAME: the name may hold a separator itself.
    const qsizetype cut = part.indexOf(u'/');
    if (cut < 0)
        return QStringLiteral("The %1 of %2").arg(part, table);
    // Cut at the first separator: "trigger/a/b" on T has its cut at 7, which leaves "trigger" and
    // "a/b" and gives "The trigger a/b on T".
    return QStringLiteral("The %1 %2 on %3").arg(part.left(cut), part.mid(cut + 1), table);
}

void refuseInUse(const QString& what) {
    throw BackupRefused{QStringLiteral("%1 is in use by another program; nothing was restored. "
                                       "Try again when it is free.")
                            .arg(what),
                        QStringLiteral("%1 is in use by another program.").arg(what)};
}

void refuseLaterBackups(const QStringList& later) {
    // The parentheses make arg() fill whichever of the two texts was chosen. One backup gets the
    // singular wording here and in the advice below, so both tests must stay alike.
    const QString reason =
        (later.size() == 1 ? QStringLiteral("A later backup of the data set still stands: %1. "
                                            "Putting this one back alone would undo part of what "
                                            "was done since.")
                           : QStringLiteral("Later backups of the data set still stand, newest "
                                            "first: %1. Putting this one back alone would undo "
                                            "part of what was done since."))
            .arg(later.join(QStringLiteral(", ")));
    throw BackupRefused{reason + u' ' + nothingRestored +
                            (later.size() == 1
                                 ? QStringLiteral("; restore --with-later puts it back first, "
                                                  "and then this one, all or nothing.")
                                 : QStringLiteral("; restore --with-later puts them back first, "
                                                  "newest first, and then this one, all or "
                                                  "nothing.")),
                        reason};
}

void nothingToRestore(RestoreResult& result) {
    // Counts as a success; the lists and the report state are left as the caller has them.
    result.ok = true;
    result.message =
        QStringLiteral("Nothing to restore: the data set holds what the backup holds.");
}

RestoreResult guardedRestore(const std::function<void(RestoreResult&)>& restore) {
    RestoreResult result;
    // Set before the restore runs, so one that has no report file to deal with need not mention
    // it.
    result.report = QStringLiteral("unchanged");
    try {
        restore(result);
        return result;
    } catch (const BackupRefused& refused) {
        // Just these two kinds of exception become a result; others pass through to the caller.
        result.message = refused.message;
        result.reason = refused.reason;
    } catch (const engine::EngineError& error) {
        result.message = error.text() + u' ' + nothingRestored + u'.';
        result.reason = error.text();
    }
    // The restore may have filled these before it threw: a server restore lists backupsRestored
    // before it locks a table. They are reset so that a failure claims nothing was put back. The
    // data set's name, its folder and savedBefore stay as the restore left them.
    result.ok = false;
    result.restored.clear();
    result.backupsRestored.clear();
    result.report = QStringLiteral("unchanged");
    return result;
}

} // namespace backup
