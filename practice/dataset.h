#pragma once

#include "fieldinfo.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

namespace practice {

class Connection;

// What tables and queries share: open/close, a row cursor, field definitions
// and values. Values are carried as QVariant holding SQLite's own storage
// (qint64, double, QString, QByteArray or null), so a copy is lossless.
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
    void setActive(bool active) { active ? open() : close(); }
    bool isOpen() const { return m_open; }

    void first();
    void next();
    bool eof() const;
    int recordCount() const;

    int fieldCount() const;                 // number of field definitions
    const FieldInfo& field(int number) const; // 1-based, table column order
    std::optional<int> findField(const QString& name) const; // case-insensitive, 1-based
    QVariant value(int number) const;       // current row
    void setValue(int number, const QVariant& value); // current (appended) row
    QString fieldAsString(const QString& name) const;
    qint64 fieldAsInteger(const QString& name) const;

protected:
    virtual void doOpen() = 0;   // fills m_fields, positions at the first row
    virtual void doClose() = 0;
    virtual void fetchAll() = 0; // makes sure every row is in m_rows

    Connection& m_connection;
    bool m_open = false;
    QVector<FieldInfo> m_fields;
    QVector<QVector<QVariant>> m_rows;
    int m_row = 0;
    bool m_allFetched = false;
    QStringList m_pinned;        // tables this dataset keeps attached

    friend class Connection;
};

} // namespace practice
