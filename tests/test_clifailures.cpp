// The command line's output cannot lie, and one bad entry fails alone: a
// closed pipe ends the run between data sets, a full disk under standard
// output is exit status 1 with a message, and a data set whose path cannot
// be used fails with the engine's reason in list, plan and apply alike,
// the others going on and the JSON one document.

#include "tests/support/estate.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

const QString badEntry = QStringLiteral("Bad Path Practice");

// Installed as the master copy has it, or untouched: no file changed, no
// backup.
QString verdict(const QString& connectionPath, const QString& folder, const QStringList& before,
                const QString& master) {
    if (treeState(folder) == before)
        return QStringLiteral("untouched");
    const qint64 id = screenId(connectionPath, base::product::institutionalUb.description, 2);
    if (id > 0 && screenRows(connectionPath, id) == screenRows(master, 4))
        return QStringLiteral("done");
    return QStringLiteral("changed, not done");
}

} // namespace

class TestCliFailures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void closedPipe();
    void fullDisk_data();
    void fullDisk();
    void unusablePaths_data();
    void unusablePaths();
};

// apply --all | head -2: the reader goes after the first report; the data
// sets at work then end, no other is begun, and the status is 1, with no
// word of the closed pipe.
void TestCliFailures::closedPipe() {
    const Estate estate;
    QMap<QString, QStringList> before;
    for (const auto& [name, path] : estate.dataSets())
        before[name] = treeState(estate.folder(name));
    QProcess shell;
    shell.start(QStringLiteral("bash"),
                QStringList{QStringLiteral("-c"),
                            QStringLiteral("\"$0\" \"$@\" | head -n 2 >/dev/null; "
                                           "exit \"${PIPESTATUS[0]}\""),
                            commandLineProgram()} +
                    estateArgs(QStringLiteral("apply"), estate) + words("--jobs 1"));
    QVERIFY(shell.waitForFinished(120000));
    QCOMPARE(shell.exitCode(), 1);
    // The reader's going is said by the exit status alone, as git and
    // coreutils say it: no "Broken pipe"; the summary is the last line.
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    QVERIFY2(!err.contains(QLatin1String("Broken pipe")) &&
                 !err.contains(QLatin1String("could not be written")),
             qPrintable(err));
    QVERIFY2(err.contains(QRegularExpression(QStringLiteral("\n11 data sets: .*\\d not begun\n$"))),
             qPrintable(err));
    QMap<QString, int> verdicts;
    for (const auto& [name, path] : estate.dataSets()) {
        const QString found =
            verdict(path, estate.folder(name), before[name], estate.main.installation.masterFolder);
        QVERIFY2(found != QLatin1String("changed, not done"), qPrintable(name));
        ++verdicts[found];
    }
    QVERIFY(verdicts.value(QStringLiteral("done")) >= 1);
    // The last ones in MWDBLIST's order were never begun.
    QCOMPARE(treeState(estate.folder(demo::names::installed)), before[demo::names::installed]);
    QCOMPARE(treeState(estate.folder(demo::names::manyTables)), before[demo::names::manyTables]);
}

void TestCliFailures::fullDisk_data() {
    QTest::addColumn<QStringList>("args"); // before the root
    QTest::addColumn<bool>("stopsEarly");
    QTest::newRow("list") << words("list") << false;
    QTest::newRow("list --json") << words("list --json") << false;
    QTest::newRow("plan --json") << words("plan --json --screen ub --type case --all") << false;
    QTest::newRow("apply, a data set at a time")
        << words("apply --screen ub --type case --all --jobs 1") << true;
    QTest::newRow("apply --json") << words("apply --json --screen ub --type case --all") << false;
}

// Standard output on a full disk (/dev/full): exit status 1 and the reason on
// standard error; in text, no data set begun after the failure.
void TestCliFailures::fullDisk() {
    QFETCH(QStringList, args);
    QFETCH(bool, stopsEarly);
    DemoFixture demo;
    const QString last = demo.folder(demo::names::installed);
    const QStringList before = treeState(last);
    const CliRun run = runCommandLineWith(
        args + QStringList{QStringLiteral("--root"), demo.installation.root},
        [](QProcess& process) { process.setStandardOutputFile(QStringLiteral("/dev/full")); });
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.endsWith("copy-custom-data-cli: the report could not be written to standard "
                              "output: No space left on device\n"),
             run.err.constData());
    QCOMPARE(run.err.contains(" not begun\n"), stopsEarly);
    // The last data set in MWDBLIST's order was never begun.
    if (stopsEarly)
        QCOMPARE(treeState(last), before);
}

void TestCliFailures::unusablePaths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("json");
    const QList<std::pair<const char*, const char*>> paths{
        {"postgresql://127.0.0.1/db/s?foo=1",
         "The server path has an option the program does not use: foo"},
        {"postgresql://user:pw@127.0.0.1/db/s",
         "A server path must not carry a password; the login comes from the settings or the "
         "login dialog."},
        {"postgresql://127.0.0.1:99999/db/s", "The server path has no valid port: 127.0.0.1:99999"},
        {"postgresql:///db/s", "The server path names no host."}};
    for (const auto& [path, reason] : paths) {
        for (const char* command : {"list", "plan", "apply"}) {
            for (const bool json : {false, true})
                QTest::addRow("%s, %s%s", path, command, json ? ", JSON" : "")
                    << QString::fromLatin1(path) << QString::fromLatin1(reason)
                    << QString::fromLatin1(command) << json;
        }
    }
}

// The entry fails with the engine's reason in the user's words; every other
// data set is listed, planned or copied as ever; nothing ends the program
// early, and a password in the path is never shown.
void TestCliFailures::unusablePaths() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QFETCH(QString, command);
    QFETCH(bool, json);
    DemoFixture demo;
    listDataSet(demo.installation.root, badEntry, path);
    QStringList args{command};
    if (json)
        args << QStringLiteral("--json");
    if (command != QLatin1String("list"))
        args += words("--screen ub --type case --all");
    const CliRun run =
        runCommandLine(args + QStringList{QStringLiteral("--root"), demo.installation.root});
    QCOMPARE(run.status, 1);
    const QString message =
        QStringLiteral("The \"Data Path\" of this data set cannot be used: ") + reason;
    const QString printed = QString::fromUtf8(run.out + run.err);
    QVERIFY(!printed.contains(QLatin1String(":pw@")));
    QVERIFY2(!printed.contains(QLatin1String("terminate")), qPrintable(printed));
    if (!json) {
        QVERIFY2(run.out.startsWith("Aspen Pediatrics\n"), run.out.constData());
        const QString shown = command == QLatin1String("list")
                                  ? QStringLiteral("  screens:               unreadable: ")
                                  : QStringLiteral("  outcome:               failed: ");
        QVERIFY2(QString::fromUtf8(run.out).contains(badEntry + u'\n') &&
                     QString::fromUtf8(run.out).contains(shown + message + u'\n'),
                 run.out.constData());
        return;
    }
    const QJsonArray dataSets = run.json().value(QStringLiteral("dataSets")).toArray();
    QCOMPARE(dataSets.size(), 6);
    for (const QJsonValue& value : dataSets) {
        const QJsonObject dataSet = value.toObject();
        const QString name = dataSet.value(QStringLiteral("name")).toString();
        const QString outcome = dataSet.value(QStringLiteral("outcome")).toString();
        if (name == badEntry) {
            QCOMPARE(dataSet.value(QStringLiteral("message")).toString(), message);
            if (command == QLatin1String("list"))
                QCOMPARE(dataSet.value(QStringLiteral("screens")), QJsonValue(QJsonValue::Null));
            else
                QCOMPARE(outcome, QStringLiteral("failed"));
        } else if (command == QLatin1String("list")) {
            QVERIFY(dataSet.value(QStringLiteral("screens")).isObject());
        } else {
            const QString expected = command == QLatin1String("plan") ? QStringLiteral("planned")
                                     : name == demo::names::installed ? QStringLiteral("skipped")
                                                                      : QStringLiteral("done");
            QCOMPARE(outcome, expected);
        }
    }
}

QTEST_MAIN(TestCliFailures)
#include "test_clifailures.moc"
