/*
 * Builds test estates and turns them into text that can be compared. Estate's constructor lists
 * the second installation's data sets in the main root's MWDBLIST, so one run from that root meets
 * both installations. Its lookup methods go back from a listed name to the folder or connection
 * path, while copiedState() and normalized() give text free of what differs from run to run.
 * LargeEstate instead copies one folder many times and replaces the list in one transaction.
 */
#include "tests/support/estate.h"

#include "engine/location.h"
#include "tests/support/pgcluster.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

demo::Options smallDemo() {
    demo::Options options;
    options.fastHash = true;
    options.caseRows = 20;
    options.patientRows = 20;
    return options;
}

// One line per row, its values joined by "|". A NULL is spelled out because toString() would make
// it look like an empty string.
QStringList rowsText(const engine::Rows& rows) {
    QStringList lines;
    for (const QVariantList& row : rows) {
        QStringList values;
        for (const QVariant& value : row)
            values << (value.isNull() ? QStringLiteral("<null>") : value.toString());
        lines << values.join(u'|');
    }
    return lines;
}

// ROOT must be a server location; databases() checks the engine before it asks.
QString databaseOf(const QString& root) {
    return engine::Location::parse(root).server().database;
}

// A copy of a folder's files and subfolders.
void copyFolder(const QString& from, const QString& to) {
    QVERIFY(QDir().mkpath(to));
    // Without NoDotAndDotDot the recursion would enter the folder itself and its parent.
    for (const QFileInfo& info :
         QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(info.fileName());
        if (info.isDir())
            copyFolder(info.filePath(), target);
        else
            QVERIFY(QFile::copy(info.filePath(), target));
    }
}

} // namespace

Estate::Estate(Engine engine) : main(engine) {
    if (engine == Engine::Server) {
        // Server estates share one cluster for the whole process, so the counter outlives each
        // estate and gives estate_1, then estate_2.
        static int built = 0;
        extra = demo::buildInstallation(
            testCluster().createDatabase(QStringLiteral("estate_%1").arg(++built)), smallDemo());
    } else {
        extra = demo::buildInstallation(extraDir.filePath(QStringLiteral("extra")), smallDemo());
    }
    for (const demo::DataSetInfo& info : std::as_const(extra.dataSets))
        listDataSet(main.installation.root, QStringLiteral("Extra ") + info.name, info.folder);
    // Nothing here creates this folder. dataSets() goes through the installations and not through
    // MWDBLIST, so it leaves this entry out.
    listDataSet(main.installation.root, missing, main.installation.root + QStringLiteral("/gone"));
}

QList<std::pair<QString, QString>> Estate::dataSets() const {
    QList<std::pair<QString, QString>> all;
    for (const demo::Installation* installation : {&main.installation, &extra}) {
        for (const demo::DataSetInfo& info : installation->dataSets)
            all.append(
                {(installation == &extra ? QStringLiteral("Extra ") : QString()) + info.name,
                 info.dictionary ? info.folder + QStringLiteral("/MWDDF.ADD") : info.folder});
    }
    // Pairs compare by name first and by path only between equal names, so the "Extra " names land
    // among the main ones.
    std::sort(all.begin(), all.end());
    return all;
}

QString Estate::folder(const QString& name) const {
    // The prefix is six characters long, hence mid(6): "Extra North" looks up "North" in the
    // second installation. A main data set must not have a name that starts this way.
    if (name.startsWith(QLatin1String("Extra ")))
        return extra.dataSet(name.mid(6)).folder;
    return main.folder(name);
}

QString Estate::normalized(QString text) const {
    text.replace(main.installation.root, QStringLiteral("<root>"));
    text.replace(extra.root, QStringLiteral("<extra>"));
    // A second backup within the same second has its own name too.
    static const QRegularExpression time(QStringLiteral("\\d{8}[-_]\\d{6}([-_]\\d+)?"));
    // Eight digits, a dash or underscore, six digits and an optional number go as one:
    // "12345678_123456-2" becomes "<time>", with no "-2" left over.
    return text.replace(time, QStringLiteral("<time>"));
}

QStringList Estate::databases() const {
    if (main.engine != Engine::Server)
        return {};
    return {databaseOf(main.installation.root), databaseOf(extra.root)};
}

QStringList copiedState(const QString& connectionPath, const QString& folder) {
    QStringList state = rowsText(
        queryRows(connectionPath,
                  QStringLiteral(
                      "Select \"Screen ID\", \"Description\", \"Screen Type\", \"Screen Version\", "
                      "\"Width\", \"Height\", \"Show\" From MWSCR Order By \"Screen ID\"")));
    // Rows of one screen share their "Screen ID", so a second key has to fix their order: the
    // row's physical place (ctid) on PostgreSQL, rowid in a table file.
    state += rowsText(
        queryRows(connectionPath, QStringLiteral("Select * From MWSCD Order By \"Screen ID\", ") +
                                      (engine::Location::parse(connectionPath).isServer()
                                           ? QStringLiteral("ctid")
                                           : QStringLiteral("rowid"))));
    for (const char* table : {"MWCCD", "MWCPD"})
        state << QLatin1String(table) + QStringLiteral(": ") +
                     tableColumns(connectionPath, QLatin1String(table)).join(u',');
    QFile report(folder + QStringLiteral("/UReports/QF1ub04.mre"));
    // The hash keeps the line short and still shows a changed byte. A report that cannot be opened
    // counts as none.
    state
        << (report.open(QIODevice::ReadOnly)
                ? QStringLiteral("report ") +
                      QCryptographicHash::hash(report.readAll(), QCryptographicHash::Sha256).toHex()
                : QStringLiteral("no report"));
    return state;
}

QStringList estateArgs(const QString& command, const Estate& estate) {
    return {command,
            QStringLiteral("--screen"),
            QStringLiteral("ub"),
            QStringLiteral("--type"),
            QStringLiteral("case"),
            QStringLiteral("--all"),
            QStringLiteral("--root"),
            estate.main.installation.root};
}

LargeEstate::LargeEstate(int count) {
    const QString root = demo.installation.root;
    // The demo's own entries go first. One transaction around all the inserts means one commit,
    // however large COUNT is.
    QString sql = QStringLiteral("BEGIN; DELETE FROM MWDBLIST;");
    for (int i = 1; i <= count; ++i) {
        // Padded to three digits, 7 becomes "007", so up to 999 the names sort as text in the
        // order they were made.
        const QString number = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        names << QStringLiteral("Practice ") + number;
        folders << root + QStringLiteral("/P") + number;
        copyFolder(demo.folder(demo::names::plain), folders.last());
        sql += QStringLiteral(" INSERT INTO MWDBLIST (\"Dataset Name\", \"Data Path\") "
                              "VALUES ('%1', '%2');")
                   .arg(names.last(), folders.last());
    }
    rawSql(root + QStringLiteral("/MWDBLIST.ADT"), sql + QStringLiteral(" COMMIT;"));
}

QStringList LargeEstate::applyArgs(int jobs) const {
    return words("apply --screen ub --type case --all") + rootArgs(demo.installation) +
           QStringList{QStringLiteral("--jobs"), QString::number(jobs)};
}
