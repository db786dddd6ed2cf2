#pragma once

#include <optional>
#include <QMap>
#include <QString>
#include <QStringList>

namespace engine {

// What a table's digest covers, part by part, each part a digest of its own
// (hex): a restore compares them before it puts a table back, and a refusal
// names the part that changed. Each part is computed on its own, so that
// the way one part is digested can change without the others.
//
// What a restore puts back, the same in the table and in its backup copy:
//   definition      its columns, indexes and checks
//   rows            every row (on files with its row id)
//   counter         files: its AUTOINCREMENT counter, its row of sqlite_sequence
// What a restore meets and keeps as it stands, one part a name; a backup
// copy need not hold them, and a Copy never changes them:
//   trigger/NAME    a trigger on the table
//   view/NAME       a view that reads the table
//   rule/NAME       server: a rule on the table
//   policy/NAME     server: a row-level security policy on it
//   foreign key/NAME  server: a foreign key of the table
//   row security    server: whether row-level security is on, and forced
struct TableDigest {
    static inline const QString definition = QStringLiteral("definition");
    static inline const QString rows = QStringLiteral("rows");
    static inline const QString counter = QStringLiteral("counter");
    static inline const QString trigger = QStringLiteral("trigger");
    static inline const QString view = QStringLiteral("view");
    static inline const QString rule = QStringLiteral("rule");
    static inline const QString policy = QStringLiteral("policy");
    static inline const QString foreignKey = QStringLiteral("foreign key");
    static inline const QString rowSecurity = QStringLiteral("row security");

    // Part (or KIND/NAME) -> its digest.
    QMap<QString, QString> parts;

    // The part for the object NAME of a kind (trigger, view, ...).
    static QString named(const QString& kind, const QString& name) { return kind + u'/' + name; }

    // One text, the same for the same parts (a JSON object, keys sorted).
    QString text() const;
    // Read back from text(); none unless it is an object of digests that
    // holds at least the definition and the rows.
    static std::optional<TableDigest> fromText(const QString& text);

    // The parts a restore puts back are the same in both digests (texts
    // that both read back).
    bool samePutBack(const TableDigest& other) const;
    static bool samePutBack(const QString& one, const QString& other);
    // This table's digest once COPY's parts that a restore puts back have
    // replaced its own: what a restore leaves, which keeps the rest.
    TableDigest withPutBack(const TableDigest& copy) const;
    // The same of two texts; LIVE as it is when either does not read back.
    static QString withPutBack(const QString& live, const QString& copy);
    // The parts that differ, or that one of the two lacks: the definition
    // and the rows first, then the others in order.
    QStringList changedParts(const TableDigest& other) const;
};

} // namespace engine
