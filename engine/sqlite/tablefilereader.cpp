#include "engine/tablefilereader.h"

#include "engine/sqlite/enginefile.h"
#include "engine/sqlquote.h"

#include <QStringList>

namespace engine {

TableFileReader::TableFileReader(const QString& path)
    : m_file(std::make_unique<EngineFile>(path, EngineFile::Mode::Read)) {}

TableFileReader::~TableFileReader() = default;

std::optional<QString> TableFileReader::damage() {
    const Rows check = m_file->exec(QStringLiteral("PRAGMA integrity_check"));
    const QString finding = check.isEmpty() ? QString() : check.first().value(0).toString();
    if (finding == u"ok")
        return std::nullopt;
    return finding;
}

QList<TableFileReader::Object> TableFileReader::objects() {
    QList<Object> objects;
    for (const Row& row :
         m_file->exec(QStringLiteral("SELECT type, name, tbl_name FROM sqlite_schema"))) {
        const QString name = row.value(1).toString();
        // SQLite reserves the prefix for its own tables and indexes.
        objects.append({row.value(0).toString(), name, row.value(2).toString(),
                        name.startsWith(QLatin1String("sqlite_"))});
    }
    return objects;
}

QList<TableColumn> TableFileReader::columns(const QString& table) {
    QList<TableColumn> columns;
    for (const Row& row :
         m_file->exec(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1)"), {table}))
        columns.append(
            {row.value(0).toString(), row.value(1).toString(), row.value(2).toLongLong() > 0});
    return columns;
}

qint64 TableFileReader::countRows(const QString& table,
                                  const QList<std::pair<QString, QVariant>>& values) {
    QStringList conditions;
    QVariantList bound;
    for (const auto& [column, value] : values) {
        conditions << QStringLiteral("%1 = ?%2").arg(quoteIdentifier(column)).arg(bound.size() + 1);
        bound << value;
    }
    const Rows rows = m_file->exec(
        QStringLiteral("SELECT count(*) FROM %1%2")
            .arg(quoteIdentifier(table),
                 conditions.isEmpty() ? QString()
                                      : QStringLiteral(" WHERE ") + conditions.join(" AND ")),
        bound);
    return rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
}

} // namespace engine
