/*
 * Test helpers that read table contents back through the engine and set up a demo installation.
 * Each reading helper opens its own connection and returns copies, so nothing stays open between a
 * test's steps.
 */
#include "copyfixture.h"

#include "connection.h"
#include "login.h"
#include "query.h"
#include "table.h"
#include "testsupport.h"

// Parameters are set before the query opens. The engine numbers fields from 1, while the returned
// lists count from 0.
Rows queryRows(const QString& connectionPath, const QString& sql, const QVariantMap& params) {
    practice::Connection conn;
    conn.setLoginSource(&practice::practiceLogin);
    conn.setPath(connectionPath);
    practice::Query query(conn);
    query.setSql({sql});
    for (auto it = params.begin(); it != params.end(); ++it)
        query.setParam(it.key(), it.value());
    query.open();
    Rows rows;
    for (query.first(); !query.eof(); query.next()) {
        QVariantList row;
        for (int i = 1; i <= query.fieldCount(); ++i)
            row << query.value(i);
        rows << row;
    }
    return rows;
}

QStringList tableColumns(const QString& connectionPath, const QString& table) {
    practice::Connection conn;
    conn.setLoginSource(&practice::practiceLogin);
    conn.setPath(connectionPath);
    practice::Table t(conn);
    t.setTableName(table);
    t.open();
    return t.columnNames();
}

Rows screenRows(const QString& connectionPath, qint64 screenId) {
    Rows rows =
        queryRows(connectionPath,
                  QStringLiteral("Select * From MWSCD Where \"Screen ID\" = :id Order By rowid"),
                  {{QStringLiteral("id"), screenId}});
    for (QVariantList& row : rows)
        row.removeFirst(); // "Screen ID" is the first column
    return rows;
}

// Both the description and the type must match. With several matches the first row returned
// counts, in no set order.
qint64 screenId(const QString& connectionPath, const QString& description, int screenType) {
    const Rows rows = queryRows(
        connectionPath,
        QStringLiteral(
            "Select \"Screen ID\" From MWSCR Where \"Description\" = :d And \"Screen Type\" = :t"),
        {{QStringLiteral("d"), description}, {QStringLiteral("t"), screenType}});
    return rows.isEmpty() ? -1 : rows.first().first().toLongLong();
}

DemoFixture::DemoFixture() {
    demo::Options options;
    // The minimum hashing cost and 20 rows in each of the two tables keep the setup quick for each
    // test.
    options.fastHash = true;
    options.caseRows = 20;
    options.patientRows = 20;
    installation = demo::buildInstallation(dir.filePath(QStringLiteral("installation")), options);
    // Must follow the build, which supplies the root path.
    recordRootDataPath(installation.root);
}
