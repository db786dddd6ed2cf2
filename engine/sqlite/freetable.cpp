/*
 * Makes and lists tables that are each a database file of their own in a folder. Creation checks
 * the folder and the name, runs CREATE TABLE in a new file, then asks that same open file for its
 * indexes and writes them as text beside it. The key from tableKey names the table and both files.
 * Listing goes by file names alone and opens nothing.
 */
#include "engine/sqlite/freetable.h"

#include "base/product.h"
#include "engine/engineerror.h"
#include "engine/sqlite/enginefile.h"
#include "engine/sqlquote.h"
#include "engine/tablekey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace engine {

namespace {

// NAME.ADI: one line per index of the table, "index NAME unique COLUMNS".
void writeIndexCompanion(EngineFile& file, const QString& name, const QString& path) {
    QStringList lines{QStringLiteral("# index companion of table ") + name};
    const auto indexes =
        file.exec(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?1)"), {name});
    // No index is created explicitly, so what is found comes from the primary key: a Char(5) key
    // column ID of table T gives "index sqlite_autoindex_T_1 unique ID", while an Integer key is
    // the row id itself and gives no line.
    for (const auto& index : indexes) {
        QStringList columns;
        const auto infos = file.exec(
            QStringLiteral("SELECT name FROM pragma_index_info(?1) ORDER BY seqno"), {index.at(0)});
        for (const auto& info : infos) {
            columns.append(info.at(0).toString());
        }
        lines.append(QStringLiteral("index %1 %2 %3")
                         .arg(index.at(0).toString(),
                              index.at(1).toLongLong() ? QStringLiteral("unique")
                                                       : QStringLiteral("duplicate"),
                              columns.join(u',')));
    }
    QFile companion(path);
    if (!companion.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw EngineError(companion.errorString(), path);
    }
    companion.write((lines.join(u'\n') + u'\n').toUtf8());
}

// The table's declaration, which SQLite keeps as written: each column's
// quoted name and the product's type, so that the table reads back the same.
QString columnDefinitions(const QList<TableColumn>& columns) {
    QStringList definitions;
    // The key clause is written per column, so SQLite refuses the table when two columns are
    // marked.
    for (const TableColumn& column : columns)
        definitions.append(quoteIdentifier(column.name) + u' ' + column.type +
                           (column.primaryKey ? QStringLiteral(" Primary Key") : QString()));
    return definitions.join(QStringLiteral(", "));
}

} // namespace

void createFreeTable(const QString& folder, const QString& name,
                     const QList<TableColumn>& columns) {
    const QString key = tableKey(name);
    if (!QFileInfo(folder).isDir()) {
        throw EngineError(QStringLiteral("The data folder does not exist."), folder);
    }
    // Refused ahead of the try block, so that the cleanup there does not delete the table found
    // here.
    if (const QString existing = findFileInFolder(folder, base::product::tableFileName(key));
        !existing.isEmpty()) {
        throw EngineError(QStringLiteral("The table already exists."), existing);
    }
    const QString path = QDir(folder).filePath(base::product::tableFileName(key));
    try {
        // Declared inside the try block, so it is destroyed, and the file let go, before the
        // handler removes it.
        EngineFile file(path, EngineFile::Mode::Create);
        file.exec(QStringLiteral("CREATE TABLE %1 (%2)")
                      .arg(quoteIdentifier(key), columnDefinitions(columns)));
        writeIndexCompanion(file, key, QDir(folder).filePath(key + base::product::indexFileSuffix));
    } catch (...) {
        QFile::remove(path);
        QFile::remove(QDir(folder).filePath(key + base::product::indexFileSuffix));
        throw;
    }
}

QStringList freeTableNames(const QString& folder) {
    QStringList names;
    for (const QString& entry : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        // Names differing only in letter case, where the file system allows them, give the same
        // key twice. A missing folder gives an empty list.
        if (entry.endsWith(base::product::tableFileSuffix, Qt::CaseInsensitive)) {
            names.append(tableKey(entry));
        }
    }
    return names;
}

} // namespace engine
