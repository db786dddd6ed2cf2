// The column-list import under arbitrary input: the bytes are an export file,
// its lines are converted and parsed as the List and Copy commands do, and
// every statement built from a parsed line must be one ALTER TABLE that adds
// one quoted column of an allowed type to the table it names. Any violation
// aborts, which libFuzzer and the replay both report as a failure.

#include "copy/columnlist.h"
#include "copy/listimport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const QString& text) {
    std::fprintf(stderr, "column list check failed: %s\n  %s\n", what, qPrintable(text));
    std::abort();
}

// What the authorizer saw while a statement was prepared.
struct Action {
    int code;
    std::string first;
    std::string second;
    std::string database;
};

int recordAction(void* seen, int code, const char* first, const char* second, const char* database,
                 const char*) {
    static_cast<std::vector<Action>*>(seen)->push_back(
        {code, first ? first : "", second ? second : "", database ? database : ""});
    return SQLITE_OK;
}

// Adding a column makes SQLite rewrite the table's entry in sqlite_master
// with SQL of its own; those steps pass the authorizer too and are the only
// ones allowed beside the one ALTER TABLE.
bool isAddColumnBookkeeping(const Action& action) {
    if (action.code == SQLITE_READ || action.code == SQLITE_UPDATE)
        return action.first == "sqlite_master" && action.database == "main";
    if (action.code == SQLITE_FUNCTION)
        return action.second == "printf" || action.second == "substr" || action.second == "length";
    return false;
}

bool onlyAltersTable(const std::vector<Action>& seen, const QString& table) {
    int alters = 0;
    for (const Action& action : seen) {
        if (action.code == SQLITE_ALTER_TABLE) {
            if (action.first != "main" || QString::fromStdString(action.second) != table)
                return false;
            ++alters;
        } else if (!isAddColumnBookkeeping(action)) {
            return false;
        }
    }
    return alters == 1 && seen.front().code == SQLITE_ALTER_TABLE;
}

// An in-memory database holding both custom-data tables. Their one column's
// name holds a space, so no parsed column name can collide with it.
class Engine {
public:
    Engine() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK)
            std::abort();
        const char* schema = "CREATE TABLE MWCCD(\"Case Key\" INTEGER);"
                             "CREATE TABLE MWCPD(\"Patient Key\" INTEGER);";
        if (sqlite3_exec(db_, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    }
    ~Engine() { sqlite3_close(db_); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Prepares the statement as the engine would and checks what SQLite made
    // of it; with `execute` also runs it inside a savepoint that is rolled
    // back. Running is most of the cost, and the statements for the two
    // tables differ only in the table name the authorizer already checks.
    void check(const QString& statement, const QString& table, const engine::TableColumn& column,
               bool execute) {
        const QByteArray sql = statement.toUtf8();
        std::vector<Action> seen;
        sqlite3_set_authorizer(db_, recordAction, &seen);
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &stmt, &tail);
        sqlite3_set_authorizer(db_, nullptr, nullptr);
        if (rc != SQLITE_OK || !stmt)
            fail(sqlite3_errmsg(db_), statement);
        if (tail != sql.constData() + sql.size())
            fail("more than one statement", statement);
        if (sqlite3_stmt_readonly(stmt))
            fail("statement changes nothing", statement);
        if (!onlyAltersTable(seen, table))
            fail("statement does more than alter the custom-data table", statement);

        if (!execute) {
            sqlite3_finalize(stmt);
            return;
        }
        exec("SAVEPOINT fuzz");
        const int stepped = sqlite3_step(stmt);
        sqlite3_finalize(stmt);
        if (stepped != SQLITE_DONE)
            fail(sqlite3_errmsg(db_), statement);
        checkAddedColumn(statement, table, column);
        exec("ROLLBACK TO fuzz");
        exec("RELEASE fuzz");
    }

private:
    // The table now ends in exactly the parsed column, with the parsed type.
    void checkAddedColumn(const QString& statement, const QString& table,
                          const engine::TableColumn& column) {
        const QByteArray pragma = "SELECT name, type FROM pragma_table_info(?1)";
        sqlite3_stmt* info = nullptr;
        if (sqlite3_prepare_v2(db_, pragma.constData(), -1, &info, nullptr) != SQLITE_OK)
            std::abort();
        const QByteArray tableName = table.toUtf8();
        sqlite3_bind_text(info, 1, tableName.constData(), int(tableName.size()), SQLITE_STATIC);
        QStringList names;
        QString lastType;
        while (sqlite3_step(info) == SQLITE_ROW) {
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)));
            lastType =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 1)));
        }
        sqlite3_finalize(info);
        if (names.size() != 2 || names.last() != column.name || lastType != column.type)
            fail("the added column is not the parsed one", statement);
    }

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sqlite3_errmsg(db_), QString::fromUtf8(sql));
    }

    sqlite3* db_ = nullptr;
};

void checkColumn(const engine::TableColumn& column) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    static const QRegularExpression type(QStringLiteral("^(?:Char\\([0-9]{1,5}\\)|Date|Logical)$"));
    if (!name.match(column.name).hasMatch())
        fail("column name is not a plain identifier", column.name);
    if (column.name.size() > copy::maxColumnNameLength)
        fail("column name is longer than allowed", column.name);
    for (const char* rowId : {"rowid", "oid", "_rowid_"})
        if (column.name.compare(QLatin1String(rowId), Qt::CaseInsensitive) == 0)
            fail("column name hides the row id", column.name);
    if (!type.match(column.type).hasMatch())
        fail("column type is not an allowed one", column.type);
}

void checkStatement(Engine& engine, const QString& table, const engine::TableColumn& column,
                    bool execute) {
    static const QRegularExpression shape(
        QStringLiteral("^Alter Table \"(MWC[CP]D)\" Add Column \"([A-Za-z0-9_]+)\" "
                       "(?:Char\\([0-9]{1,5}\\)|Date|Logical)$"));
    const QString statement = copy::addColumnStatement(table, column);
    const QRegularExpressionMatch m = shape.match(statement);
    if (!m.hasMatch() || m.captured(1) != table || m.captured(2) != column.name)
        fail("statement is not of the one allowed shape", statement);
    // Mutated inputs repeat most of their lines. SQLite's verdict on a text
    // never changes (every run is rolled back) and a failure aborts, so a
    // text that passed once need not be handed to it again.
    static QSet<QString> verified;
    if (verified.contains(statement))
        return;
    engine.check(statement, table, column, execute);
    if (verified.size() > 10000)
        verified.clear();
    verified.insert(statement);
}

// The bytes go through a file so that they are read as the List command
// reads the chosen export.
QStringList exportLines(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    static const QString fileName = dir.filePath(QStringLiteral("export.txt"));
    QFile file(fileName);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
    file.close();
    // A regular file is refused only above the size a field export can have.
    try {
        const QStringList lines = copy::readTextLines(fileName);
        if (qint64(size) > copy::maxExportBytes)
            fail("an oversized export was read", QString::number(size));
        return lines;
    } catch (const std::runtime_error& error) {
        if (qint64(size) <= copy::maxExportBytes)
            fail("a regular file was refused", QString::fromUtf8(error.what()));
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    const QStringList lines = exportLines(data, size);
    for (const QString& line : lines)
        if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
            fail("a line still holds a line break", line);

    const QStringList converted = copy::convertFieldExport(lines);
    if (converted.size() != lines.size())
        fail("conversion changed the number of lines", QString::number(converted.size()));
    for (const QString& line : converted) {
        const std::optional<engine::TableColumn> column = copy::parseColumnLine(line);
        if (!column)
            continue;
        checkColumn(*column);
        checkStatement(engine, QStringLiteral("MWCCD"), *column, true);
        checkStatement(engine, QStringLiteral("MWCPD"), *column, false);
    }
    return 0;
}
