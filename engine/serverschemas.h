#pragma once

#include <optional>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace engine {

// What a back end over a schema of a database server does with the
// database's other schemas, for the backups of its tables (a backup is a
// schema beside the data set's) and their restore, beyond what every back
// end does: asked of Backend::schemas(), which a back end without schemas
// (files) answers with none, as a Qt SQL driver is asked hasFeature()
// rather than cast to its class. The server's own SQL (its catalog, how a
// table is copied and put back) stays behind it; what the backups hold and
// when they are trusted is the backups' own. Names are given as the server
// spells them; each call throws an EngineError naming the table or schema
// it works on.
class ServerSchemas {
public:
    // --- the database's schemas ---

    // The schemas whose name holds PART (with atStart, begins with it:
    // found through the index of names, however many schemas the database
    // holds), ordered by name.
    virtual QStringList schemaNames(const QString& part, bool atStart = false) = 0;
    // Makes schema NAME holding TABLE, whose COLUMNS are text (the first
    // never null), with ROWS (one value a column), all of it or nothing: in
    // a transaction of its own, or inside the running one (which a name
    // taken leaves as it was). False, nothing made, when the database has a
    // schema of that name already.
    virtual bool createSchema(const QString& name, const QString& table, const QStringList& columns,
                              const QList<QStringList>& rows) = 0;
    // Drops schema NAME and all it holds.
    virtual void dropSchema(const QString& name) = 0;
    // The longest name in bytes the server keeps whole; it cuts longer ones
    // short, silently.
    virtual int longestName() const = 0;
    // The connections the server has free for this program: its
    // max_connections less those reserved and those open. None when the
    // server does not tell.
    virtual std::optional<int> freeConnections() = 0;

    // --- the tables of any schema of the database ---

    // The table of SCHEMA whose name is KEY in any letter case, as spelt
    // there (of two named alike but for letter case, in this back end's own
    // schema the one its statements reach, elsewhere the older); empty when
    // there is none.
    virtual QString tableIn(const QString& schema, const QString& key) = 0;
    // Every relation of SCHEMA that holds or shows rows (tables, views,
    // foreign tables), as spelt there.
    virtual QStringList tablesOf(const QString& schema) = 0;
    // Backend::tableDigest() of table TABLE of SCHEMA (a backup's copy).
    virtual QString digestOf(const QString& schema, const QString& table) = 0;
    // Every row of TABLE of SCHEMA in the order they are stored, each whole
    // as an object of its columns, whichever columns the table has.
    virtual QList<QJsonObject> rows(const QString& schema, const QString& table) = 0;
    // Adds a row to TABLE of SCHEMA: VALUES (text) in the COLUMNS named.
    virtual void insertRow(const QString& schema, const QString& table, const QStringList& columns,
                           const QStringList& values) = 0;
    // Adds ROWS to TABLE of SCHEMA in one statement: each row's values
    // (text, a null one NULL) in the COLUMNS named, in order.
    virtual void insertRows(const QString& schema, const QString& table, const QStringList& columns,
                            const QList<QStringList>& rows) = 0;
    // Deletes the rows of TABLE of SCHEMA whose COLUMN holds VALUE.
    virtual void deleteRows(const QString& schema, const QString& table, const QString& column,
                            const QString& value) = 0;
    // Gives TABLE of SCHEMA an index on COLUMN unless it has one of that
    // name (<table>_<column>), so that rows looked up by it are found
    // without reading the whole table.
    virtual void indexColumn(const QString& schema, const QString& table,
                             const QString& column) = 0;
    // How many rows of TABLE of SCHEMA hold, in each column named, the
    // value given (as text, read as the column's type).
    virtual qint64 countRows(const QString& schema, const QString& table,
                             const QList<std::pair<QString, QString>>& values) = 0;

    // --- this back end's tables, and their copies in another schema ---

    // Copies table KEY of this back end's schema into TOSCHEMA under the
    // name it has here, with its columns, indexes and rows, inside the
    // running transaction; returns that name.
    virtual QString copyTable(const QString& key, const QString& toSchema) = 0;
    // Inside the running transaction, locks the tables whole, readers too,
    // before replaceTable() changes their columns. A table another holds
    // past the busy timeout throws an EngineError that isBusy(), naming it.
    virtual void lockWhole(const QStringList& keys) = 0;
    // Inside the running transaction, table KEY given again the columns and
    // rows of its copy in FROMSCHEMA: the columns the copy lacks dropped
    // (a Copy only adds columns) and any it has added, its rows replaced
    // by the copy's with no trigger or rule of the table firing on them.
    // Returns, when that would break an object of the database that uses a
    // column the copy lacks, that object in the server's words ("the view
    // public.V: it reads column C, which the backup does not have"),
    // changing nothing; the caller then rolls the transaction back. Throws
    // when the columns cannot be made the copy's.
    [[nodiscard]] virtual QString replaceTable(const QString& key, const QString& fromSchema) = 0;

protected:
    ServerSchemas() = default;
    ~ServerSchemas() = default;
    ServerSchemas(const ServerSchemas&) = default;
    ServerSchemas& operator=(const ServerSchemas&) = default;
};

} // namespace engine
