#pragma once

#include "engine/tablecolumn.h"

#include <memory>
#include <optional>
#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

namespace engine {

class EngineFile;

// One table file read on its own, apart from any connection and never
// written: a backup's copy of a table, looked at before a restore trusts it
// or a listing describes it. Every call throws an EngineError naming the
// file when the engine cannot read it.
class TableFileReader {
public:
    // Opens PATH read-only.
    explicit TableFileReader(const QString& path);
    ~TableFileReader();
    TableFileReader(const TableFileReader&) = delete;
    TableFileReader& operator=(const TableFileReader&) = delete;

    // What the engine's check of the whole file finds wrong: none when the
    // file is sound, else its first finding.
    std::optional<QString> damage();

    // What the file defines, each with the table it belongs to.
    struct Object {
        QString type; // "table", "index", "trigger" or "view"
        QString name;
        QString table;
        // One the engine keeps for itself (its sequences and statistics),
        // which comes with any file.
        bool engineOwn = false;
    };
    QList<Object> objects();

    // The columns of TABLE in their order, as declared, with its key.
    QList<TableColumn> columns(const QString& table);

    // How many rows of TABLE hold, in each column named, the value given.
    qint64 countRows(const QString& table, const QList<std::pair<QString, QVariant>>& values);

private:
    std::unique_ptr<EngineFile> m_file;
};

} // namespace engine
