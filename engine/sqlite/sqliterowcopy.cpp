#include "engine/sqlite/sqlitebackend.h"

#include "engine/engineerror.h"
#include "engine/sqlquote.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>
#include <sqlite3.h>

// A row copy between two SQLite back ends: the source's table file attached
// read-only to the destination's connection and one INSERT ... SELECT, so
// that no row passes through the program.

namespace engine {

namespace {

// copydata_row(x) is x, and counts the rows for which x is true, reporting
// each to the running copy's progress. Evaluated per row of the copy's
// SELECT, it is how the copy reports progress from inside the statement.
void rowCounterFunction(sqlite3_context* context, int, sqlite3_value** args) {
    auto* counter = static_cast<SqliteRowCounter*>(sqlite3_user_data(context));
    sqlite3_result_value(context, args[0]);
    if (!counter->progress || sqlite3_value_type(args[0]) == SQLITE_NULL ||
        sqlite3_value_int64(args[0]) == 0) {
        return;
    }
    ++counter->row;
    try {
        (*counter->progress)(counter->row, counter->rows);
    } catch (...) {
        // Exceptions do not pass through SQLite: kept, and thrown again once
        // the statement has stopped.
        counter->failure = std::current_exception();
        sqlite3_result_error(context, "The copy was stopped.", -1);
    }
}

// A name no table file's key can be, since it holds a separator.
QString sourceSchema(const QString& key) {
    return QStringLiteral("SOURCE/") + key;
}

} // namespace

void SqliteBackend::registerRowCounter() {
    // Direct only: never run by a trigger or view a table file brings.
    sqlite3_create_function_v2(m_db.get(), "copydata_row", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                               &m_rowCounter, rowCounterFunction, nullptr, nullptr, nullptr);
}

void SqliteBackend::attachReadOnly(const QString& schema, const QString& file) {
    if (inTransaction()) {
        throw EngineError(QStringLiteral("A table cannot be opened inside a transaction."), schema);
    }
    if (m_attached.contains(schema)) {
        detach(schema); // left by a copy that ended inside a transaction
        m_attached.removeOne(schema);
    }
    makeRoomForAttach(schema);
    const QString uri = QStringLiteral("file:") +
                        QString::fromLatin1(QUrl::toPercentEncoding(
                            QFileInfo(file).absoluteFilePath(), QByteArrayLiteral("/"))) +
                        QStringLiteral("?mode=ro");
    runInternal(QStringLiteral("ATTACH DATABASE ?1 AS ") + quoteIdentifier(schema), uri, file);
    m_attached.append(schema);
    ++m_pins[schema];
}

void SqliteBackend::detachReadOnly(const QString& schema) noexcept {
    unpin(schema);
    // Inside a transaction it stays, unpinned, until room is needed.
    if (inTransaction() || m_pins.contains(schema) || !m_attached.contains(schema)) {
        return;
    }
    try {
        detach(schema);
        m_attached.removeOne(schema);
    } catch (...) {
        // Detached later to make room, or with the connection.
    }
}

class SqliteRowCopy final : public RowCopy {
public:
    SqliteRowCopy(SqliteBackend& destination, const QString& sourceFile, CopiedRows rows)
        : m_destination(destination.weak_from_this()), m_rows(std::move(rows)),
          m_schema(sourceSchema(m_rows.table)) {
        destination.attachReadOnly(m_schema, sourceFile);
        try {
            prepare(destination);
        } catch (...) {
            destination.detachReadOnly(m_schema);
            throw;
        }
    }

    ~SqliteRowCopy() override {
        m_count.reset();
        m_insert.reset();
        if (const std::shared_ptr<Backend> backend = m_destination.lock()) {
            static_cast<SqliteBackend&>(*backend).detachReadOnly(m_schema);
        }
    }

    qint64 run(const QVariant& keyValue, const RowProgress& progress) override {
        const std::shared_ptr<Backend> backend = m_destination.lock();
        if (!backend) {
            throw EngineError(QStringLiteral("The connection was closed during the copy."),
                              m_rows.table);
        }
        SqliteRowCounter& counter = static_cast<SqliteBackend&>(*backend).m_rowCounter;
        const auto done = qScopeGuard([&] {
            counter = {};
            m_count->reset();
            m_insert->reset();
        });
        m_count->bind(1, m_rows.whereValue);
        counter.rows = m_count->step() ? m_count->value(0).toLongLong() : 0;
        counter.progress = progress ? &progress : nullptr;
        m_insert->bind(1, keyValue);
        m_insert->bind(2, m_rows.whereValue);
        try {
            m_insert->step();
        } catch (...) {
            if (counter.failure) {
                std::rethrow_exception(counter.failure);
            }
            throw;
        }
        return m_insert->rowsChanged();
    }

private:
    void prepare(SqliteBackend& destination) {
        const QString key = m_rows.table;
        const QString source =
            QStringLiteral("%1.%2").arg(quoteIdentifier(m_schema), quoteIdentifier(key));
        const Rows sourceColumns =
            destination
                .prepareStatement(QStringLiteral("PRAGMA %1.table_info(%2)")
                                      .arg(quoteIdentifier(m_schema), quoteIdentifier(key)),
                                  key)
                ->readAll();
        const QVector<TableColumn> columns = destination.columns(key);
        if (sourceColumns.size() != columns.size()) {
            throw EngineError(QStringLiteral("The tables' columns differ."), key);
        }
        QStringList names;
        QStringList selected;
        bool keyDone = false;
        for (int i = 0; i < columns.size(); ++i) {
            const QString name = sourceColumns.at(i).value(1).toString();
            names.append(quoteIdentifier(columns.at(i).name));
            // The first column of that name, as the rows' own copy did.
            const bool isKey = !keyDone && name == m_rows.keyColumn;
            keyDone = keyDone || isKey;
            selected.append(isKey ? QStringLiteral("?1") : quoteIdentifier(name));
        }
        const QString where = quoteIdentifier(m_rows.whereColumn);
        m_count = destination.prepareStatement(
            QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?1").arg(source, where), key);
        // The counter goes last, so that it is only asked about rows that
        // are copied; it checks the condition itself all the same.
        m_insert = destination.prepareStatement(
            QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 WHERE %5 = ?2 AND "
                           "copydata_row(%5 = ?2) ORDER BY rowid")
                .arg(destination.tableReference(key), names.join(u", "), selected.join(u", "),
                     source, where),
            key);
    }

    std::weak_ptr<Backend> m_destination;
    CopiedRows m_rows;
    QString m_schema;
    std::unique_ptr<SqliteStatement> m_count;
    std::unique_ptr<SqliteStatement> m_insert;
};

std::unique_ptr<RowCopy> SqliteBackend::prepareRowCopy(Backend& source, const CopiedRows& rows) {
    auto* files = dynamic_cast<SqliteBackend*>(&source);
    if (!files) {
        return Backend::prepareRowCopy(source, rows);
    }
    return std::make_unique<SqliteRowCopy>(*this, files->tableFile(rows.table), rows);
}

} // namespace engine
