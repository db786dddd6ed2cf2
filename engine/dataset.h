#pragma once

#include "engine/fieldinfo.h"
#include "engine/pinnedtables.h"
#include "engine/statement.h"

#include <optional>
#include <QString>
#include <QVariant>
#include <QVector>

namespace engine {

class Connection;

// What tables and queries share: open/close, a row cursor, field definitions
// and values. Values are carried as the engine stores them (see Statement),
// so a copy is lossless.
class Dataset {
public:
    explicit Dataset(Connection& connection);
    virtual ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    Connection& connection() const { return m_connection; }

    // Opening connects the connection when needed.
    void open();
    void close();
    bool isOpen() const { return m_open; }

    void first();
    void next();
    bool eof() const;
    int recordCount() const;

    int fieldCount() const;                                  // number of field definitions
    const FieldInfo& field(int number) const;                // 1-based, table column order
    std::optional<int> findField(const QString& name) const; // case-insensitive, 1-based
    virtual QVariant value(int number) const;                // current row
    // Only a table being appended to takes values.
    virtual void setValue(int number, const QVariant& value);
    QVariant fieldValue(const QString& name) const; // as stored, null included
    QString fieldAsString(const QString& name) const;
    qint64 fieldAsInteger(const QString& name) const;

protected:
    virtual void doOpen() = 0; // fills m_fields, positions at the first row
    virtual void doClose() = 0;
    // Makes sure every row is in m_rows; const since reading the cursor
    // (eof, recordCount) is what triggers it.
    virtual void fetchAll() const = 0;
    // The table or statement named in errors.
    virtual QString objectLabel() const = 0;
    void requireOpen() const;
    void checkFieldNumber(int number) const;
    int requireField(const QString& name) const;

    Connection& m_connection;
    bool m_open = false;
    QVector<FieldInfo> m_fields;
    mutable Rows m_rows;
    int m_row = 0;
    mutable bool m_allFetched = false;
    PinnedTables m_pins; // the tables this dataset keeps reachable while open
};

} // namespace engine
