#include "bench/shellreference.h"

#include "bench/scriptclient.h"

#include "bench/fixtures.h"

#include "base/product.h"
#include "copy/columnlist.h"
#include "copy/copyobjects.h"
#include "demo/practicedemo.h"
#include "engine/sqlquote.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <stdexcept>

namespace bench {

namespace {

using engine::quoteIdentifier;

QString attach(const QString& file, const QString& schema) {
    return QStringLiteral("ATTACH DATABASE %1 AS %2;\n").arg(file, engine::quoteIdentifier(schema));
}

QString textParameter(const QString& name, const QString& text) {
    QString literal = text;
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral(".parameter set @%1 '%2'\n").arg(name, literal);
}

// The values the statements use, set before the clock runs.
QString parametersScript(const QString& dataSet, const QString& master) {
    return textParameter(QStringLiteral("dataset_ccd"), dataSet + QStringLiteral("/MWCCD.ADT")) +
           textParameter(QStringLiteral("dataset_scr"), dataSet + QStringLiteral("/MWSCR.ADT")) +
           textParameter(QStringLiteral("dataset_scd"), dataSet + QStringLiteral("/MWSCD.ADT")) +
           textParameter(QStringLiteral("master_scd"), master + QStringLiteral("/MWSCD.ADT")) +
           textParameter(QStringLiteral("desc"), benchScreen.description) +
           QStringLiteral(".parameter set @typ %1\n.parameter set @source %2\n")
               .arg(int(benchScreenType))
               .arg(benchScreen.masterScreenId);
}

// Attaching is part of the work, and SQLite cannot attach inside a
// transaction: every file is attached in the first phase. The columns are
// committed on their own, as the Copy commits them; a deferred transaction
// write-locks only the file it changes (BEGIN IMMEDIATE would lock every
// attached one, and commit them all through a super-journal).
QString columnsScript() {
    QString sql = attach(QStringLiteral("@dataset_ccd"), QStringLiteral("MWCCD"));
    sql += attach(QStringLiteral("@dataset_scr"), QStringLiteral("MWSCR"));
    sql += attach(QStringLiteral("@dataset_scd"), QStringLiteral("MWSCD"));
    sql += attach(QStringLiteral("@master_scd"), QStringLiteral("MASTER"));
    sql += QStringLiteral("BEGIN;\n");
    for (const QString& line : copy::shippedColumnList()) {
        if (const auto column = copy::parseColumnLine(line))
            sql +=
                copy::addColumnStatement(QStringLiteral("MWCCD"), *column) + QStringLiteral(";\n");
    }
    sql += QStringLiteral("COMMIT;\n");
    return sql;
}

QString screenScript() {
    QStringList columns;
    for (const QString& name : demo::layoutColumnNames())
        columns.append(engine::quoteIdentifier(name));
    const QString screenId = columns.takeFirst();
    const QString header = QStringLiteral("FROM MWSCR.MWSCR WHERE \"Description\" = @desc AND "
                                          "\"Screen Type\" = @typ");
    // The header and the rows in one transaction over the two files.
    QString sql = QStringLiteral("BEGIN;\n");
    sql +=
        QStringLiteral("INSERT INTO MWSCR.MWSCR (\"Description\", \"Screen Type\", "
                       "\"Screen Version\", \"Width\", \"Height\", \"Show\", \"Date Modified\")\n"
                       "  SELECT @desc, @typ, 1, 832, 789, 1, datetime('now', 'localtime')\n"
                       "  WHERE NOT EXISTS (SELECT 1 %1);\n")
            .arg(header);
    sql += QStringLiteral("DELETE FROM MWSCD.MWSCD WHERE %1 = (SELECT %1 %2);\n")
               .arg(screenId, header);
    sql += QStringLiteral("INSERT INTO MWSCD.MWSCD (%1, %2)\n"
                          "  SELECT (SELECT %1 %3), %2\n"
                          "  FROM MASTER.MWSCD WHERE %1 = @source ORDER BY rowid;\n")
               .arg(screenId, columns.join(QStringLiteral(", ")), header);
    sql += QStringLiteral("COMMIT;\n");
    return sql;
}

} // namespace

QString shellCopyScript(const QString& dataSet, const QString& master, const QString& report) {
    QString sql = parametersScript(dataSet, master) + QStringLiteral("-- column phase\n") +
                  columnsScript() + QStringLiteral("-- screen phase\n") + screenScript();
    if (!report.isEmpty())
        sql += textParameter(QStringLiteral("report"), report) +
               textParameter(QStringLiteral("report_target"),
                             dataSet + u'/' + base::product::reportFolderName + u'/' +
                                 base::product::reportFile) +
               QStringLiteral(
                   "-- report file\nSELECT writefile(@report_target, readfile(@report));\n");
    return sql;
}

QString shippedReport() {
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("bin/temp/") + base::product::reportFile);
}

PhaseTimes runShellScript(const QString& workFolder) {
    const QString parameters = parametersScript(shellDataSet, shellMaster);
    const QString columns = columnsScript();
    const QString screen = screenScript();
    // The whole script, for reading or for running by hand in the folder.
    writeScript(QDir(workFolder).filePath(QStringLiteral("copy.sql")),
                shellCopyScript(shellDataSet, shellMaster));

    // The main database is a file in the data set's folder, as the Copy's
    // is: only then does SQLite commit a transaction over several attached
    // files all or nothing, through a super-journal beside it.
    ScriptClient shell(QStringLiteral("sqlite3"),
                       {QStringLiteral("-batch"), QStringLiteral("-bail"),
                        shellDataSet + QStringLiteral("/.main.db")},
                       workFolder);
    shell.run(parameters, QStringLiteral("started"));
    PhaseTimes times;
    times.columns = shell.run(columns, QStringLiteral("columns done"));
    times.screen = shell.run(screen, QStringLiteral("screen done"));
    return times;
}

} // namespace bench
