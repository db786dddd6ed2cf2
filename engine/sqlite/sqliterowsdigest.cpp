#include "engine/sqlite/sqliterowsdigest.h"

#include "engine/engineerror.h"
#include "engine/sqlite/sqlitequery.h"
#include "engine/sqlquote.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <sodium.h>
#include <vector>

// The rows part of a table's digest, read in one of two ways that give the
// same stream for the same rows: through a statement, every value as
// SQLite reads it; or from the table's b-tree pages in the file, each
// record decoded as SQLite would decode it (its row id, a column missing
// from an older record read as NULL, an integer kept for a REAL column read
// as a REAL). The second costs what reading the pages costs, however many
// columns the rows have; whatever it cannot read exactly as a statement
// would (a record it does not understand, a page out of place) sends the
// table to the first.

namespace engine {

namespace {

// A table of fewer pages whose rows may have changed in the running
// transaction is read through a statement: reading its pages would first
// write the changes to the file, a sync of its journal, which costs more
// than so few rows.
constexpr qint64 fewestPagesRead = 16;
// Deeper than any b-tree SQLite reads (its cursors stop at 20 levels): a
// page that leads further leads in a circle.
constexpr int deepestTree = 40;

// One value of a row, as the stream holds it.
struct Value {
    int type = SQLITE_NULL;
    quint64 number = 0;                   // an INTEGER, or a FLOAT's bits
    const unsigned char* bytes = nullptr; // a TEXT or a BLOB
    qint64 size = 0;
};

// What both readings hash: each row its row id (none for a table without
// them), the number of its values up to the last that is not NULL, and
// each of those as its storage class and its exact bytes, so that no two
// different rows add the same.
class RowStream {
public:
    RowStream() {
        static const bool ready = sodium_init() >= 0;
        Q_UNUSED(ready);
        crypto_generichash_init(&m_state, nullptr, 0, crypto_generichash_BYTES);
        static constexpr char kind[] = "copy-custom-data rows 1";
        put(kind, sizeof kind);
    }

    void addRow(std::optional<qint64> rowId, const std::vector<Value>& values, size_t count) {
        while (count > 0 && values[count - 1].type == SQLITE_NULL)
            --count;
        putByte(rowId ? 'R' : 'K');
        if (rowId)
            putVarint(zigzag(*rowId));
        putVarint(count);
        for (size_t i = 0; i < count; ++i) {
            const Value& value = values[i];
            putByte(quint8(value.type));
            if (value.type == SQLITE_INTEGER) {
                putVarint(zigzag(qint64(value.number)));
            } else if (value.type == SQLITE_FLOAT) {
                putBits(value.number);
            } else if (value.type != SQLITE_NULL) {
                putVarint(quint64(value.size));
                put(value.bytes, size_t(value.size));
            }
        }
    }

    QString result() {
        crypto_generichash_update(&m_state, m_buffer.get(), m_used);
        m_used = 0;
        unsigned char digest[crypto_generichash_BYTES];
        crypto_generichash_final(&m_state, digest, sizeof digest);
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
    }

private:
    static constexpr size_t capacity = 64 * 1024;

    void put(const void* data, size_t size) {
        if (m_used + size > capacity) {
            crypto_generichash_update(&m_state, m_buffer.get(), m_used);
            m_used = 0;
        }
        if (size >= capacity) {
            crypto_generichash_update(&m_state, static_cast<const unsigned char*>(data), size);
            return;
        }
        std::memcpy(m_buffer.get() + m_used, data, size);
        m_used += size;
    }
    void putByte(quint8 byte) { put(&byte, 1); }
    // A number in 7-bit groups, the least first, the high bit of each but
    // the last set; a signed one folded so that small ones of either sign
    // are short.
    static quint64 zigzag(qint64 number) { return (quint64(number) << 1) ^ quint64(number >> 63); }
    void putVarint(quint64 number) {
        unsigned char bytes[10];
        int used = 0;
        do {
            bytes[used] = static_cast<unsigned char>(number & 0x7f);
            number >>= 7;
            if (number != 0)
                bytes[used] |= 0x80;
            ++used;
        } while (number != 0);
        put(bytes, size_t(used));
    }
    void putBits(quint64 bits) {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
        put(bytes, sizeof bytes);
    }

    crypto_generichash_state m_state;
    std::unique_ptr<unsigned char[]> m_buffer = std::make_unique<unsigned char[]>(capacity);
    size_t m_used = 0;
};

// Whether the table has no row ids (WITHOUT ROWID); none for no table.
struct TableKind {
    bool found = false;
    bool ordinary = false; // a table of its own, not a virtual or shadow one
    bool withoutRowId = false;
};

TableKind tableKind(sqlite3* db, const QString& schema, const QString& name) {
    TableKind kind;
    forEachRow(db, QStringLiteral("SELECT type, wr FROM pragma_table_list(?1) WHERE schema = ?2"),
               {name, schema}, name, [&](sqlite3_stmt* row) {
                   kind.found = true;
                   kind.ordinary = columnText(row, 0) == u"table";
                   kind.withoutRowId = sqlite3_column_int(row, 1) != 0;
               });
    return kind;
}

// Every row through a statement: the row id and every column, in the
// order of the row ids (or of the key of a table that has none).
QString digestByStatement(sqlite3* db, const QString& schema, const QString& name,
                          bool withoutRowId) {
    QString order = QStringLiteral("rowid");
    if (withoutRowId) {
        QStringList key;
        forEachRow(db,
                   QStringLiteral("SELECT name FROM pragma_table_info(?1, ?2) WHERE pk > 0 "
                                  "ORDER BY pk"),
                   {name, schema}, name,
                   [&](sqlite3_stmt* row) { key << quoteIdentifier(columnText(row, 0)); });
        order = key.join(u", ");
    }
    RowStream stream;
    std::vector<Value> values;
    const int first = withoutRowId ? 0 : 1;
    forEachRow(db,
               QStringLiteral("SELECT %1* FROM %2.%3 ORDER BY %4")
                   .arg(withoutRowId ? QString() : QStringLiteral("rowid, "),
                        quoteIdentifier(schema), quoteIdentifier(name), order),
               {}, name, [&](sqlite3_stmt* row) {
                   const int columns = sqlite3_column_count(row);
                   values.resize(size_t(std::max(0, columns - first)));
                   for (int column = first; column < columns; ++column) {
                       Value& value = values[size_t(column - first)];
                       value.type = sqlite3_column_type(row, column);
                       if (value.type == SQLITE_INTEGER) {
                           value.number = quint64(sqlite3_column_int64(row, column));
                       } else if (value.type == SQLITE_FLOAT) {
                           const double real = sqlite3_column_double(row, column);
                           std::memcpy(&value.number, &real, sizeof real);
                       } else if (value.type != SQLITE_NULL) {
                           value.bytes = static_cast<const unsigned char*>(
                               value.type == SQLITE_TEXT
                                   ? static_cast<const void*>(sqlite3_column_text(row, column))
                                   : sqlite3_column_blob(row, column));
                           value.size = sqlite3_column_bytes(row, column);
                       }
                   }
                   stream.addRow(withoutRowId ? std::nullopt
                                              : std::optional<qint64>(sqlite3_column_int64(row, 0)),
                                 values, values.size());
               });
    return stream.result();
}

// A column's affinity is REAL, by SQLite's rules for its declared type: no
// INT, CHAR, CLOB, TEXT or BLOB in it, and REAL, FLOA or DOUB. SQLite keeps
// a whole number of such a column as an integer and reads it as a REAL.
bool hasRealAffinity(const QString& declared) {
    QByteArray type = declared.toUtf8();
    for (char& c : type) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    for (const char* other : {"int", "char", "clob", "text", "blob"}) {
        if (type.contains(other))
            return false;
    }
    return type.contains("real") || type.contains("floa") || type.contains("doub");
}

// What reading a table's records needs to know of its columns.
struct Shape {
    qint64 root = 0;
    qsizetype columns = 0;
    std::vector<bool> real;     // each column's affinity is REAL
    qsizetype lastDefault = -1; // the last column with a default, which a
                                // record that ends before it would take
    qsizetype rowIdColumn = -1; // the column that is the row id
};

// The table's columns, or none when its records cannot be read here as a
// statement reads them (generated columns; a column named as the row id is).
std::optional<Shape> shapeOf(sqlite3* db, const QString& schema, const QString& name) {
    Shape shape;
    bool readable = true;
    qsizetype keyColumns = 0;
    qsizetype keyColumn = -1;
    QString keyType;
    forEachRow(db,
               QStringLiteral("SELECT name, type, dflt_value IS NOT NULL, pk, hidden FROM "
                              "pragma_table_xinfo(?1, ?2) ORDER BY cid"),
               {name, schema}, name, [&](sqlite3_stmt* row) {
                   const QString column = columnText(row, 0);
                   for (const char* rowId : {"rowid", "oid", "_rowid_"}) {
                       if (column.compare(QLatin1String(rowId), Qt::CaseInsensitive) == 0)
                           readable = false;
                   }
                   if (sqlite3_column_int(row, 4) != 0)
                       readable = false;
                   if (sqlite3_column_int(row, 2) != 0)
                       shape.lastDefault = shape.columns;
                   if (sqlite3_column_int(row, 3) > 0) {
                       ++keyColumns;
                       keyColumn = shape.columns;
                       keyType = columnText(row, 1);
                   }
                   shape.real.push_back(hasRealAffinity(columnText(row, 1)));
                   ++shape.columns;
               });
    if (!readable || shape.columns == 0)
        return std::nullopt;
    // An INTEGER PRIMARY KEY is the row id, and then has no index of its
    // own; any other key has one.
    if (keyColumns == 1 && keyType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0) {
        bool keyIndex = false;
        forEachRow(db, QStringLiteral("SELECT origin FROM pragma_index_list(?1, ?2)"),
                   {name, schema}, name,
                   [&](sqlite3_stmt* row) { keyIndex = keyIndex || columnText(row, 0) == u"pk"; });
        if (!keyIndex)
            shape.rowIdColumn = keyColumn;
    }
    forEachRow(db,
               QStringLiteral("SELECT rootpage FROM %1.sqlite_schema WHERE type = 'table' AND "
                              "name = ?1 COLLATE NOCASE")
                   .arg(quoteIdentifier(schema)),
               {name}, name, [&](sqlite3_stmt* row) { shape.root = sqlite3_column_int64(row, 0); });
    if (shape.root < 2)
        return std::nullopt;
    return shape;
}

quint32 bigEndian(const unsigned char* bytes, int size) {
    quint32 number = 0;
    for (int i = 0; i < size; ++i)
        number = (number << 8) | bytes[i];
    return number;
}

// SQLite's variable-length integer at P, before END; its length, 0 when it
// runs past END.
int readVarint(const unsigned char* p, const unsigned char* end, quint64& value) {
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (p + i >= end)
            return 0;
        if (i == 8) {
            value = (value << 8) | p[i];
            return 9;
        }
        value = (value << 7) | (p[i] & 0x7f);
        if ((p[i] & 0x80) == 0)
            return i + 1;
    }
    return 0;
}

// The rows of a table read from its b-tree pages in the file, in the
// order of their row ids.
class PageWalk {
public:
    PageWalk(sqlite3_file* file, const Shape& shape, int pageSize, int usable, qint64 pages)
        : m_file(file), m_shape(shape), m_pageSize(pageSize), m_usable(usable), m_pages(pages) {}

    // The digest, or none when a page or a record is not as a sound table's.
    std::optional<QString> digest() {
        if (!visit(m_shape.root, 0))
            return std::nullopt;
        return m_stream.result();
    }

private:
    // The page into the buffer of its depth, or false when it lies outside
    // the file or has been read too often for a tree.
    const unsigned char* read(qint64 number, std::vector<unsigned char>& buffer) {
        if (number < 2 || number > m_pages || ++m_read > m_pages)
            return nullptr;
        const unsigned char* page = cached(number);
        if (!page)
            return nullptr;
        buffer.assign(page, page + m_pageSize);
        return buffer.data();
    }

    // Pages read a run at a time. A miss right after a run continues it,
    // twice as long up to longestRun, so that leaves lying one after another
    // (as a table's mostly do) take one read for many, while pages that lie
    // apart are read one by one; interior pages keep runs of their own.
    struct Run {
        qint64 first = 0;
        qint64 count = 0;
        quint64 used = 0; // when last read from
        std::vector<unsigned char> bytes;
    };
    static constexpr qint64 longestRun = 64;

    const unsigned char* cached(qint64 number) {
        Run* target = &m_runs[0];
        qint64 count = 1;
        for (Run& run : m_runs) {
            if (run.count > 0 && number >= run.first && number < run.first + run.count) {
                run.used = ++m_clock;
                return run.bytes.data() + (number - run.first) * m_pageSize;
            }
            if (run.used < target->used)
                target = &run;
        }
        for (Run& run : m_runs) {
            if (run.count > 0 && number == run.first + run.count) {
                target = &run;
                count = std::min(longestRun, run.count * 2);
                break;
            }
        }
        count = std::min(count, m_pages - number + 1);
        target->count = 0;
        target->bytes.resize(size_t(count * m_pageSize));
        if (m_file->pMethods->xRead(m_file, target->bytes.data(), int(count * m_pageSize),
                                    sqlite3_int64(number - 1) * m_pageSize) != SQLITE_OK)
            return nullptr;
        target->first = number;
        target->count = count;
        target->used = ++m_clock;
        return target->bytes.data();
    }

    bool visit(qint64 number, int depth) {
        if (depth > deepestTree)
            return false;
        if (m_buffers.size() <= size_t(depth))
            m_buffers.resize(size_t(depth) + 1);
        const unsigned char* page = read(number, m_buffers[size_t(depth)]);
        if (!page)
            return false;
        const bool leaf = page[0] == 0x0d;
        if (!leaf && page[0] != 0x05)
            return false;
        const int header = leaf ? 8 : 12;
        const int cells = int(bigEndian(page + 3, 2));
        if (header + 2 * cells > m_usable)
            return false;
        const qint64 right = leaf ? 0 : qint64(bigEndian(page + 8, 4));
        for (int i = 0; i < cells; ++i) {
            // Read again each time: a child read at the next depth leaves
            // this page's buffer as it was.
            const unsigned char* here = m_buffers[size_t(depth)].data();
            const int offset = int(bigEndian(here + header + 2 * i, 2));
            if (offset < header + 2 * cells || offset >= m_usable)
                return false;
            if (leaf) {
                if (!addCell(here + offset, here + m_usable))
                    return false;
            } else if (offset + 4 > m_usable ||
                       !visit(qint64(bigEndian(here + offset, 4)), depth + 1)) {
                return false;
            }
        }
        return leaf || visit(right, depth + 1);
    }

    // How much of a payload of SIZE bytes a table's leaf page holds itself.
    qint64 localSize(qint64 size) const {
        const qint64 most = m_usable - 35;
        if (size <= most)
            return size;
        const qint64 least = ((m_usable - 12) * 32 / 255) - 23;
        const qint64 local = least + ((size - least) % (m_usable - 4));
        return local <= most ? local : least;
    }

    bool addCell(const unsigned char* cell, const unsigned char* end) {
        quint64 size = 0;
        quint64 rowId = 0;
        int used = readVarint(cell, end, size);
        if (used == 0 || size > quint64(1) << 31)
            return false;
        const int idLength = readVarint(cell + used, end, rowId);
        if (idLength == 0)
            return false;
        used += idLength;
        const qint64 id = qint64(rowId);
        if (m_anyRow && id <= m_lastRowId)
            return false;
        m_anyRow = true;
        m_lastRowId = id;
        const qint64 local = localSize(qint64(size));
        const unsigned char* start = cell + used;
        if (start + local > end)
            return false;
        if (local == qint64(size))
            return addRecord(id, start, qint64(size));
        // The rest on the chain of overflow pages that follows.
        if (start + local + 4 > end)
            return false;
        m_payload.resize(size_t(size));
        std::memcpy(m_payload.data(), start, size_t(local));
        qint64 done = local;
        qint64 next = bigEndian(start + local, 4);
        while (done < qint64(size)) {
            const unsigned char* page = read(next, m_overflow);
            if (!page)
                return false;
            const qint64 part = std::min<qint64>(qint64(size) - done, m_usable - 4);
            std::memcpy(m_payload.data() + done, page + 4, size_t(part));
            done += part;
            next = bigEndian(page, 4);
        }
        return addRecord(id, m_payload.data(), qint64(size));
    }

    // A record's values as a statement reads them.
    bool addRecord(qint64 rowId, const unsigned char* record, qint64 size) {
        const unsigned char* end = record + size;
        quint64 headerSize = 0;
        const int used = readVarint(record, end, headerSize);
        if (used == 0 || headerSize > quint64(size) || headerSize < quint64(used))
            return false;
        const unsigned char* type = record + used;
        const unsigned char* headerEnd = record + headerSize;
        const unsigned char* body = headerEnd;
        const size_t columns = size_t(m_shape.columns);
        if (m_values.size() < columns)
            m_values.resize(columns);
        size_t fields = 0;
        while (type < headerEnd && fields < columns) {
            quint64 serial = 0;
            const int length = readVarint(type, headerEnd, serial);
            if (length == 0)
                return false;
            type += length;
            Value& value = m_values[fields];
            value = Value{};
            qint64 bytes = 0;
            if (serial >= 12) {
                bytes = qint64((serial - 12) / 2);
                value.type = serial % 2 == 0 ? SQLITE_BLOB : SQLITE_TEXT;
            } else if (serial == 10 || serial == 11) {
                return false;
            } else {
                static constexpr int sizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
                bytes = sizes[serial];
            }
            if (bytes > end - body)
                return false;
            if (serial >= 12) {
                value.bytes = body;
                value.size = bytes;
            } else if (serial == 7) {
                quint64 bits = 0;
                for (int i = 0; i < 8; ++i)
                    bits = (bits << 8) | body[i];
                double real = 0;
                std::memcpy(&real, &bits, sizeof real);
                // SQLite reads a NaN as NULL.
                if (!std::isnan(real)) {
                    value.type = SQLITE_FLOAT;
                    value.number = bits;
                }
            } else if (serial >= 1) {
                qint64 number = 0;
                if (serial == 9) {
                    number = 1;
                } else if (serial != 8) {
                    number = (body[0] & 0x80) ? -1 : 0;
                    for (qint64 i = 0; i < bytes; ++i)
                        number = qint64(quint64(number) << 8 | body[i]);
                }
                setInteger(value, fields, number);
            }
            body += bytes;
            ++fields;
        }
        // A record written before a column was added ends before it: the
        // column reads as its default, which here must be NULL.
        if (fields < columns && m_shape.lastDefault >= qsizetype(fields))
            return false;
        size_t count = fields;
        if (m_shape.rowIdColumn >= 0) {
            const size_t id = size_t(m_shape.rowIdColumn);
            for (; count < id; ++count)
                m_values[count] = Value{};
            setInteger(m_values[id], id, rowId);
            count = std::max(count, id + 1);
        }
        m_stream.addRow(rowId, m_values, count);
        return true;
    }

    void setInteger(Value& value, size_t column, qint64 number) const {
        if (m_shape.real[column]) {
            const double real = double(number);
            value.type = SQLITE_FLOAT;
            std::memcpy(&value.number, &real, sizeof real);
        } else {
            value.type = SQLITE_INTEGER;
            value.number = quint64(number);
        }
    }

    sqlite3_file* m_file;
    const Shape& m_shape;
    int m_pageSize;
    int m_usable;
    qint64 m_pages;
    qint64 m_read = 0;
    bool m_anyRow = false;
    qint64 m_lastRowId = 0;
    std::vector<std::vector<unsigned char>> m_buffers; // one a depth
    std::array<Run, 4> m_runs;
    quint64 m_clock = 0;
    std::vector<unsigned char> m_overflow;
    std::vector<unsigned char> m_payload;
    std::vector<Value> m_values;
    RowStream m_stream;
};

// Whether no statement of the connection is part-way through: only then
// does a flush of its changes leave none of them in memory alone.
bool noStatementRunning(sqlite3* db) {
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement)) {
        if (sqlite3_stmt_busy(statement))
            return false;
    }
    return true;
}

// The digest from the table's pages, or none when they cannot say it as a
// statement would.
std::optional<QString> digestByPages(sqlite3* db, const QString& schema, const QString& name,
                                     bool rowsChanged) {
    const std::optional<Shape> shape = shapeOf(db, schema, name);
    if (!shape)
        return std::nullopt;
    // Inside the transaction (or the read transaction the caller holds):
    // no other writer changes the file meanwhile.
    const qint64 pages = pragmaNumber(db, schema, "page_count", name);
    const qint64 pageSize = pragmaNumber(db, schema, "page_size", name);
    if (pages < 2 || pageSize < 512 || pageSize > 65536)
        return std::nullopt;
    // A file in WAL mode holds its latest pages in its WAL.
    if (pragmaText(db, schema, "journal_mode", name)
            .compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const QByteArray schemaName = schema.toUtf8();
    if (sqlite3_txn_state(db, schemaName.constData()) == SQLITE_TXN_WRITE) {
        // The transaction's changes go to the file first, where they are
        // read; none may stay behind in memory.
        if ((rowsChanged && pages < fewestPagesRead) ||
            pragmaNumber(db, schema, "cache_spill", name) <= 0 || !noStatementRunning(db))
            return std::nullopt;
        const int rc = sqlite3_db_cacheflush(db);
        if (rc == SQLITE_BUSY)
            return std::nullopt;
        if (rc != SQLITE_OK)
            throw sqliteError(db, rc, name);
    }
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, schemaName.constData(), SQLITE_FCNTL_FILE_POINTER, &file) !=
            SQLITE_OK ||
        !file || !file->pMethods)
        return std::nullopt;
    unsigned char header[100];
    if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK ||
        std::memcmp(header, "SQLite format 3", 16) != 0)
        return std::nullopt;
    const quint32 declaredSize = bigEndian(header + 16, 2);
    const int reserved = header[20];
    // The page size as the header writes it (1 for 65536), both versions
    // of a rollback journal, UTF-8.
    if ((declaredSize == 1 ? 65536 : qint64(declaredSize)) != pageSize || header[18] != 1 ||
        header[19] != 1 || bigEndian(header + 56, 4) != 1 || pageSize - reserved < 480)
        return std::nullopt;
    return PageWalk(file, *shape, int(pageSize), int(pageSize - reserved), pages).digest();
}

} // namespace

QString rowsDigest(sqlite3* db, const QString& schema, const QString& name, bool rowsChanged) {
    const TableKind kind = tableKind(db, schema, name);
    if (kind.found && kind.ordinary && !kind.withoutRowId) {
        if (const std::optional<QString> digest = digestByPages(db, schema, name, rowsChanged))
            return *digest;
    }
    return digestByStatement(db, schema, name, kind.withoutRowId);
}

} // namespace engine
