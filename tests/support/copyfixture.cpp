/*
 * Sets up demo installations for the tests, reads their tables back and works the copy window as a
 * user would. The same helpers serve a folder of table files and a server database, because each
 * takes a connection path and opens a connection of its own for the one call. A fixture is built
 * first, and its state can be taken before and after a run and compared. For a Copy, a timer is
 * armed before the button is clicked; it answers login dialogs and then hands over to the code
 * that picks the data set.
 */
#include "tests/support/copyfixture.h"

#include "tests/support/pgcluster.h"

#include "copy/columnlist.h"
#include "engine/connection.h"
#include "engine/login.h"
#include "engine/query.h"
#include "engine/servertrust.h"
#include "engine/table.h"
#include "tests/support/testsupport.h"
#include "windows/datasetmodel.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

engine::Rows queryRows(const QString& connectionPath, const QString& sql,
                       const QVariantMap& params) {
    // Read back where the test looks, as the test's own choice.
    const engine::ChosenServer chosen(engine::Location::parse(connectionPath));
    engine::Connection conn;
    conn.setLoginProvider(&engine::loginFromSettings);
    conn.setPath(connectionPath);
    engine::Query query(conn);
    query.setSql({sql});
    for (auto it = params.begin(); it != params.end(); ++it)
        query.setParam(it.key(), it.value());
    query.open();
    engine::Rows rows;
    for (query.first(); !query.eof(); query.next()) {
        QVariantList row;
        // Fields are numbered from 1 but the list from 0, so field 1 ends up at row[0].
        for (int i = 1; i <= query.fieldCount(); ++i)
            row << query.value(i);
        rows << row;
    }
    return rows;
}

QStringList tableColumns(const QString& connectionPath, const QString& table) {
    const engine::ChosenServer chosen(engine::Location::parse(connectionPath));
    engine::Connection conn;
    conn.setLoginProvider(&engine::loginFromSettings);
    conn.setPath(connectionPath);
    engine::Table t(conn);
    t.setTableName(table);
    t.open();
    return t.columnNames();
}

// The order rows were stored in: SQLite's rowid, a server's ctid (rows only
// ever inserted).
QString storedOrder(const QString& connectionPath) {
    return engine::Location::parse(connectionPath).isServer() ? QStringLiteral("ctid")
                                                              : QStringLiteral("rowid");
}

// The order is spelled out because SQL promises none without it, and two readings could then
// differ with equal rows. Dropping the ID lets the layout be compared between data sets that
// number the screen differently: (7, a, b) and (12, a, b) both become (a, b).
engine::Rows screenRows(const QString& connectionPath, qint64 screenId) {
    engine::Rows rows =
        queryRows(connectionPath,
                  QStringLiteral("Select * From MWSCD Where \"Screen ID\" = :id Order By ") +
                      storedOrder(connectionPath),
                  {{QStringLiteral("id"), screenId}});
    for (QVariantList& row : rows)
        row.removeFirst(); // "Screen ID" is the first column
    return rows;
}

// Keeps "Screen ID", unlike screenRows, since rows of several screens are mixed here. A row whose
// ID is NULL shows up in neither, as SQL finds NULL neither equal nor unequal.
engine::Rows otherScreenRows(const QString& connectionPath, qint64 screenId) {
    return queryRows(connectionPath,
                     QStringLiteral("Select * From MWSCD Where \"Screen ID\" <> :id Order By ") +
                         storedOrder(connectionPath),
                     {{QStringLiteral("id"), screenId}});
}

// Keeps the order of the shipped list, and relies on each of its lines parsing.
QStringList shippedColumnNames() {
    QStringList names;
    for (const QString& line : copy::shippedColumnList())
        names << copy::parseColumnLine(line)->name;
    return names;
}

QStringList rootArgs(const demo::Installation& installation) {
    return {QStringLiteral("--root"), installation.root};
}

void listDataSet(const QString& root, const QString& name, const QString& dataPath) {
    engine::Connection connection;
    // A root on a server asks for the login.
    connection.setLoginProvider(&engine::loginFromSettings);
    connection.setPath(root);
    engine::Query insert(connection);
    insert.setSql({QStringLiteral("Insert Into MWDBLIST (\"Dataset Name\", \"Data Path\") "
                                  "Values (:name, :path)")});
    insert.setParam(QStringLiteral("name"), name);
    insert.setParam(QStringLiteral("path"), dataPath);
    insert.execSql();
}

// Description and type must both match. Gives -1 when no screen does; with several matches it
// takes the first row returned, and the query sets no order.
qint64 screenId(const QString& connectionPath, const QString& description, int screenType) {
    const engine::Rows rows = queryRows(
        connectionPath,
        QStringLiteral(
            "Select \"Screen ID\" From MWSCR Where \"Description\" = :d And \"Screen Type\" = :t"),
        {{QStringLiteral("d"), description}, {QStringLiteral("t"), screenType}});
    return rows.isEmpty() ? -1 : rows.first().first().toLongLong();
}

DemoFixture::DemoFixture(Engine engine) : engine(engine) {
    demo::Options options;
    options.fastHash = true;
    options.caseRows = 20;
    options.patientRows = 20;
    if (engine == Engine::Server) {
        // A database of its own per fixture, as a folder of its own is.
        static int built = 0;
        // The counter outlives the fixture, so names do not collide within a run: demo_1, then
        // demo_2. Fixtures on files do not advance it.
        const QString database =
            testCluster().createDatabase(QStringLiteral("demo_%1").arg(QString::number(++built)));
        installation = demo::buildInstallation(database, options);
    } else {
        installation =
            demo::buildInstallation(dir.filePath(QStringLiteral("installation")), options);
    }
    recordRootDataPath(installation.root);
}

// Gives sorted lines, so two calls can be compared directly. On a server, a changed column,
// default, index or row alters a line, and so does an advanced sequence, whose state is read like
// a table's row. The backslash in the pattern makes the underscore literal; without it a schema
// named "pgdata" would be left out too. Defaults go through format because it prints NULL as
// nothing, whereas joining with || would turn the whole text into NULL.
QStringList installationState(const DemoFixture& fixture) {
    if (fixture.engine == Engine::Files)
        return treeState(fixture.dir.path());
    // The rows as a hash of their text in stored order, from the catalog
    // alone: one statement for the whole database.
    const QString sql = QStringLiteral(
        "SELECT 'schema ' || nspname FROM pg_namespace "
        "WHERE nspname NOT LIKE 'pg\\_%' AND nspname <> 'information_schema' "
        "UNION ALL "
        "SELECT format('%s.%s %s: %s', n.nspname, c.relname, c.relkind, "
        "  CASE c.relkind WHEN 'i' THEN pg_get_indexdef(c.oid) ELSE "
        "    (SELECT string_agg(format('%s %s %s', a.attname, "
        "       format_type(a.atttypid, a.atttypmod), pg_get_expr(d.adbin, d.adrelid)), "
        "       ', ' ORDER BY a.attnum) "
        "     FROM pg_attribute a LEFT JOIN pg_attrdef d "
        "       ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
        "     WHERE a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped) "
        "    || ' rows ' || md5(query_to_xml(format('SELECT * FROM %I.%I', n.nspname, "
        "       c.relname), true, false, '')::text) END) "
        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname NOT LIKE 'pg\\_%' AND n.nspname <> 'information_schema' "
        "  AND c.relkind IN ('r', 'i', 'S') "
        "ORDER BY 1");
    return testCluster()
        .adminSql(sql, engine::Location::parse(fixture.installation.root).server().database)
        .split(u'\n');
}

// Polls every 10 ms, as a modal dialog's own event loop still runs timers while the caller is
// blocked. The caller must keep the returned object: destroying it ends the watch.
std::unique_ptr<QObject> whenModalAfterLogin(std::function<void(QWidget*)> action) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer* watcher = timer.get();
    QObject::connect(watcher, &QTimer::timeout, watcher, [watcher, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Returns without stopping the timer, so a further login is answered as well and the
        // action still waits for the dialog after it.
        if (modal->objectName() == QLatin1String("LoginDialog")) {
            const engine::Login login = engine::practiceLogin();
            modal->findChild<QLineEdit*>(QStringLiteral("UserName"))->setText(login.userName);
            modal->findChild<QLineEdit*>(QStringLiteral("Password"))->setText(login.secret);
            qobject_cast<QDialog*>(modal)->accept();
            return;
        }
        // Stopped before the action, which may run an event loop of its own; a timer still ticking
        // there would start the action again.
        watcher->stop();
        action(modal);
    });
    timer->start();
    return timer;
}

CopyWindow::CopyWindow(bool answer) : window(chooser, messages) {
    messages.answer = answer;
    window.show();
}

CopyWindow::CopyWindow(windows::MessageBoxes& boxes) : window(chooser, boxes) {
    window.show();
}

QString CopyWindow::label(const char* name) {
    return get<QLabel>(name)->text();
}

// The index counts from 0 in the order findChildren lists the buttons. setChecked emits toggled
// but not clicked, so a handler tied to clicked does not run.
void CopyWindow::select(const char* group, int index) {
    get<QGroupBox>(group)->findChildren<QRadioButton*>().at(index)->setChecked(true);
}

// The watcher comes first because a modal dialog run by the click keeps mouseClick from returning.
// The first modal that is not a login is taken for the chooser, whatever it is.
void CopyWindow::copyInto(const QString& dataSet) {
    const auto watcher = whenModalAfterLogin([this, dataSet](QWidget*) { choose(dataSet); });
    QTest::mouseClick(get<QPushButton>("Button3"), Qt::LeftButton);
}

// An empty name presses Button2 instead of picking a row. The loop runs on after a match, so if
// rows 1 and 3 bear the name, row 3 is chosen; with no match the current row stays as it was.
void CopyWindow::choose(const QString& dataSet) {
    if (dataSet.isEmpty()) {
        chooser.Button2Click();
        return;
    }
    auto* grid = child<QTableView>(&chooser, "DBGrid1");
    for (int row = 0; row < chooser.model()->rowCount(); ++row) {
        if (chooser.model()->text(row, QStringLiteral("Dataset Name")) == dataSet)
            grid->setCurrentIndex(chooser.model()->index(row, 0));
    }
    chooser.Button1Click();
}
