#include "engine/engineerror.h"
#include "engine/postgres/pgbackend.h"
#include "engine/postgres/pgstatement.h"
#include "engine/sourcerows.h"
#include "engine/sqlquote.h"

#include <algorithm>
#include <libpq-fe.h>

// Row copies into a table on the server. From a table of the same database,
// one INSERT ... SELECT inside the server: no row passes through the
// program. From anywhere else, the rows are read once from the source and
// sent in multi-row INSERTs, one round trip per batch rather than per row.

namespace engine {

namespace {

// The server takes at most 65535 parameters in a statement; a batch also
// bounds the values held in memory.
constexpr int maxBatchValues = 65535;
constexpr int maxBatchRows = 1000;

class ServerRowCopy final : public RowCopy {
public:
    ServerRowCopy(PgBackend& destination, PgBackend& source, CopiedRows rows)
        : m_destination(destination.weak_from_this()), m_rows(std::move(rows)) {
        const QString key = m_rows.table;
        const QVector<TableColumn> from = source.columns(key);
        const QVector<TableColumn> to = destination.columns(key);
        const QStringList types = destination.serverTypes(key);
        if (from.size() != to.size() || types.size() != to.size())
            throw EngineError(QStringLiteral("The tables' columns differ."), key);
        QStringList names;
        QStringList selected;
        for (int i = 0; i < to.size(); ++i) {
            names.append(quoteIdentifier(to.at(i).name));
            // The first column of that name, as the rows' own copy does. Its
            // value is sent as text, read as the destination column's type.
            if (!m_hasKey && from.at(i).name == m_rows.keyColumn) {
                m_hasKey = true;
                selected.append(QStringLiteral("CAST($1 AS %1)").arg(types.at(i)));
            } else {
                selected.append(quoteIdentifier(from.at(i).name));
            }
        }
        const QString sourceTable = source.tableReference(key);
        const QString where = quoteIdentifier(m_rows.whereColumn);
        m_count = QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = $1")
                      .arg(sourceTable, where)
                      .toUtf8();
        m_insert = QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 WHERE %5 = $%6 "
                                  "ORDER BY %4.ctid")
                       .arg(destination.tableReference(key), names.join(u", "),
                            selected.join(u", "), sourceTable, where, m_hasKey ? u"2" : u"1")
                       .toUtf8();
    }

    // The statement runs as a whole inside the server, so the progress hears
    // of the first row before it and of the last after it.
    qint64 run(const QVariant& keyValue, const RowProgress& progress) override {
        const std::shared_ptr<Backend> backend = m_destination.lock();
        if (!backend)
            throw EngineError(QStringLiteral("The connection was closed during the copy."),
                              m_rows.table);
        auto& server = static_cast<PgBackend&>(*backend);
        const QByteArray whereValue = serverValueText(m_rows.whereValue);
        const PgResult counted = server.exec(m_count, {whereValue}, m_rows.table);
        const qint64 rows = QByteArray(PQgetvalue(counted.get(), 0, 0)).toLongLong();
        if (progress && rows > 0)
            progress(1, rows);
        QList<QByteArray> values;
        if (m_hasKey)
            values.append(serverValueText(keyValue));
        values.append(whereValue);
        const PgResult inserted = server.exec(m_insert, values, m_rows.table);
        // The rows there are now; another workstation may have changed the
        // master's since they were counted.
        const qint64 copied = QByteArray(PQcmdTuples(inserted.get())).toLongLong();
        if (progress && copied > 0)
            progress(copied, copied);
        return copied;
    }

private:
    std::weak_ptr<Backend> m_destination;
    CopiedRows m_rows;
    bool m_hasKey = false;
    QByteArray m_count;
    QByteArray m_insert;
};

class BatchedRowCopy final : public RowCopy {
public:
    BatchedRowCopy(Backend& source, PgBackend& destination, CopiedRows rows)
        : m_source(source.weak_from_this()), m_destination(destination.weak_from_this()),
          m_rows(std::move(rows)) {}

    qint64 run(const QVariant& keyValue, const RowProgress& progress) override {
        const std::shared_ptr<Backend> source = m_source.lock();
        const std::shared_ptr<Backend> backend = m_destination.lock();
        if (!source || !backend)
            throw EngineError(QStringLiteral("The connection was closed during the copy."),
                              m_rows.table);
        auto& server = static_cast<PgBackend&>(*backend);
        const SourceRows from = readSourceRows(*source, server, m_rows);

        const int columns = int(from.destinationColumns.size());
        const int batchRows = std::clamp(maxBatchValues / columns, 1, maxBatchRows);
        const QString insert =
            QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                .arg(server.tableReference(m_rows.table), from.destinationColumns.join(u", "));
        const QByteArray key = serverValueText(keyValue);
        QList<QByteArray> values;
        values.reserve(batchRows * columns);
        const auto send = [&] {
            if (values.isEmpty())
                return;
            server.exec(batchSql(insert, int(values.size() / columns), columns), values,
                        m_rows.table);
            values.clear();
        };
        qint64 row = 0;
        while (from.read->step()) {
            ++row;
            if (progress)
                progress(row, from.count);
            for (int i = 0; i < columns; ++i)
                values.append(i == from.keyColumn ? key : serverValueText(from.read->value(i)));
            if (values.size() == qsizetype(batchRows) * columns)
                send();
        }
        send();
        return row;
    }

private:
    // INSERT ... VALUES ($1, ..., $c), ..., for that many rows of c columns.
    static QByteArray batchSql(const QString& insert, int rows, int columns) {
        QString sql = insert;
        int number = 0;
        for (int row = 0; row < rows; ++row) {
            sql += QLatin1String(row == 0 ? "($" : ", ($");
            for (int column = 0; column < columns; ++column) {
                if (column > 0)
                    sql += QLatin1String(", $");
                sql += QString::number(++number);
            }
            sql += u')';
        }
        return sql.toUtf8();
    }

    std::weak_ptr<Backend> m_source;
    std::weak_ptr<Backend> m_destination;
    CopiedRows m_rows;
};

} // namespace

std::unique_ptr<RowCopy> PgBackend::prepareRowCopy(Backend& source, const CopiedRows& rows) {
    auto* server = dynamic_cast<PgBackend*>(&source);
    if (server && sameDatabase(*server))
        return std::make_unique<ServerRowCopy>(*this, *server, rows);
    return std::make_unique<BatchedRowCopy>(source, *this, rows);
}

} // namespace engine
