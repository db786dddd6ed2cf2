// apply runs as wholes, on files and on a server: each run's record, runs
// listing them, restore --run putting back every data set a run changed
// (by its id and as the last), apply --all-or-none undoing a run when a data
// set fails or when it is killed part-way (the record finishing the undo),
// and records changed by hand.

#include "engine/sqlquote.h"
#include "tests/support/estate.h"
#include "tests/support/pgcluster.h"

#include <csignal>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace {

QStringList rootOf(const Estate& estate) {
    return {QStringLiteral("--root"), estate.main.installation.root};
}

// What every data set of the estate holds of a Copy, by name.
QMap<QString, QStringList> estateState(const Estate& estate) {
    QMap<QString, QStringList> state;
    for (const auto& [name, path] : estate.dataSets())
        state.insert(name, copiedState(path, estate.folder(name)));
    return state;
}

// The data sets of a command's JSON, by name.
QMap<QString, QJsonObject> byName(const CliRun& run) {
    QMap<QString, QJsonObject> dataSets;
    for (const QJsonValue& value : run.json().value(QStringLiteral("dataSets")).toArray())
        dataSets.insert(value[QStringLiteral("name")].toString(), value.toObject());
    return dataSets;
}

// The runs `runs --json` lists, newest first.
QJsonArray listedRuns(const Estate& estate) {
    const CliRun runs = runCommandLine(
        QStringList{QStringLiteral("runs"), QStringLiteral("--json")} + rootOf(estate));
    return runs.json().value(QStringLiteral("runs")).toArray();
}

// SQL on a data set's table (%1), as another workstation would run it.
void laterWork(const Estate& estate, const QString& name, const QString& table,
               const QString& sql) {
    const QString folder = estate.folder(name);
    if (estate.main.engine == Engine::Files) {
        rawSql(folder + u'/' + table + QStringLiteral(".ADT"), sql.arg(table));
        return;
    }
    const engine::ServerSchema where = engine::Location::parse(folder).server();
    testCluster().adminSql(
        sql.arg(engine::quoteIdentifier(where.schema) + u'.' + engine::quoteIdentifier(table)),
        where.database);
}

const QRegularExpression runId(QStringLiteral("^\\d{8}-\\d{6}-\\d{4}$"));

} // namespace

class TestRuns : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void undoneByIdAndLast_data();
    void undoneByIdAndLast();
    void runsListedNewestFirst_data();
    void runsListedNewestFirst();
    void allOrNoneOneFails_data();
    void allOrNoneOneFails();
    void allOrNoneInterrupted_data();
    void allOrNoneInterrupted();
    void allOrNoneKilled_data();
    void allOrNoneKilled();
    void recordChangedByHand_data();
    void recordChangedByHand();
    void recordsFolderALink();
};

void TestRuns::undoneByIdAndLast_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("last");
    for (const Engine engine : engines) {
        engineRow(engine, "by its id") << false;
        engineRow(engine, "as the last") << true;
    }
}

// apply --all over the estate, then restore --run: every data set the run
// changed (each Copy done, and Summit's columns added beside its kept
// screen) back as it was, each counted restored; plan and list name the run
// that installed the screen until then. A second restore --run of the run
// restores nothing and changes nothing: each one "already restored".
void TestRuns::undoneByIdAndLast() {
    QFETCH(Engine, engine);
    QFETCH(bool, last);
    const Estate estate(engine);
    const QMap<QString, QStringList> before = estateState(estate);
    const CliRun apply = runCommandLine(estateArgs(QStringLiteral("apply"), estate) +
                                        QStringList{QStringLiteral("--json")});
    QCOMPARE(apply.status, 1); // the missing data set
    const QString run = apply.json().value(QStringLiteral("run")).toString();
    QVERIFY2(runId.match(run).hasMatch(), qPrintable(run));
    QVERIFY(estateState(estate) != before);

    const QString brookside = QStringLiteral("Extra ") + demo::names::plain;
    const auto installedBy = [&] {
        const CliRun plan = runCommandLine(
            QStringList{QStringLiteral("plan"), QStringLiteral("--json"),
                        QStringLiteral("--screen"), QStringLiteral("ub"), QStringLiteral("--type"),
                        QStringLiteral("case"), brookside} +
            rootOf(estate));
        return plan.dataSet(brookside).value(QStringLiteral("installedByRun"));
    };
    QCOMPARE(installedBy(), QJsonValue(run));
    const CliRun list = runCommandLine(
        QStringList{QStringLiteral("list"), QStringLiteral("--json")} + rootOf(estate));
    QCOMPARE(list.dataSet(brookside)[QStringLiteral("installedBy")].toObject(),
             (QJsonObject{{QStringLiteral("ub case"), run}}));
    // Summit's screen was there before, and kept: no run installed it.
    QCOMPARE(list.dataSet(demo::names::installed)[QStringLiteral("installedBy")].toObject(),
             QJsonObject());

    const QStringList restore{QStringLiteral("restore"), QStringLiteral("--json"),
                              QStringLiteral("--run"), last ? QStringLiteral("last") : run};
    const CliRun first = runCommandLine(restore + rootOf(estate));
    QVERIFY2(first.status == 0, first.out.constData());
    QCOMPARE(first.json().value(QStringLiteral("run")).toString(), run);
    const QMap<QString, QJsonObject> undone = byName(first);
    QCOMPARE(undone.size(), 10);
    for (const QJsonObject& dataSet : undone)
        QVERIFY2(dataSet[QStringLiteral("undo")].toString() == u"restored",
                 qPrintable(QJsonDocument(dataSet).toJson()));
    QCOMPARE(estateState(estate), before);
    QCOMPARE(installedBy(), QJsonValue(QJsonValue::Undefined));
    const QJsonObject listed = listedRuns(estate).at(0).toObject();
    QCOMPARE(listed[QStringLiteral("run")].toString(), run);
    QCOMPARE(listed[QStringLiteral("restored")].toInt(), 10);

    QStringList trees;
    for (const auto& [name, path] : estate.dataSets())
        trees << (engine == Engine::Files ? treeState(estate.folder(name)) : QStringList());
    const CliRun second = runCommandLine(restore + rootOf(estate));
    QVERIFY2(second.status == 0, second.out.constData());
    const QMap<QString, QJsonObject> again = byName(second);
    QCOMPARE(again.keys(), undone.keys());
    for (const QJsonObject& dataSet : again) {
        QCOMPARE(dataSet[QStringLiteral("undo")].toString(), QStringLiteral("already restored"));
        QCOMPARE(dataSet[QStringLiteral("restored")].toArray(), QJsonArray());
    }
    QCOMPARE(estateState(estate), before);
    QStringList treesAfter;
    for (const auto& [name, path] : estate.dataSets())
        treesAfter << (engine == Engine::Files ? treeState(estate.folder(name)) : QStringList());
    QCOMPARE(treesAfter, trees);
}

void TestRuns::runsListedNewestFirst_data() {
    QTest::addColumn<Engine>("engine");
    for (const Engine engine : engines)
        engineRow(engine, "two runs");
}

// Two runs listed, the newer first, with who ran them, the screen, the
// options and the counts, in text and in JSON; a third without backups,
// which restore --run refuses to undo.
void TestRuns::runsListedNewestFirst() {
    QFETCH(Engine, engine);
    const Estate estate(engine);
    QCOMPARE(runCommandLine(QStringList{QStringLiteral("runs")} + rootOf(estate)).status, 0);
    const QString plain = demo::names::plain;
    const CliRun one =
        runCommandLine(words("apply --json --screen ambulance --type patient") + rootOf(estate) +
                       QStringList{plain, demo::names::installed, Estate::missing});
    const CliRun two = runCommandLine(
        words("apply --json --screen ub --type case --replace --jobs 2 --all") + rootOf(estate));
    const QJsonArray runs = listedRuns(estate);
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[0][QStringLiteral("run")], two.json()[QStringLiteral("run")]);
    QCOMPARE(runs[1][QStringLiteral("run")], one.json()[QStringLiteral("run")]);
    const QJsonObject older = runs[1].toObject();
    QCOMPARE(older[QStringLiteral("screen")].toString(), QStringLiteral("ambulance"));
    QCOMPARE(older[QStringLiteral("type")].toString(), QStringLiteral("patient"));
    QCOMPARE(older[QStringLiteral("options")][QStringLiteral("names")].toArray().size(), 3);
    for (const auto& [key, count] :
         {std::pair{"dataSets", 3}, std::pair{"done", 2}, std::pair{"failed", 1},
          std::pair{"skipped", 0}, std::pair{"notBegun", 0}, std::pair{"restored", 0}})
        QVERIFY2(older[QLatin1String(key)].toInt() == count, key);
    const QJsonObject newer = runs[0].toObject();
    QCOMPARE(newer[QStringLiteral("done")].toInt(), 10);
    QCOMPARE(newer[QStringLiteral("options")][QStringLiteral("replace")].toBool(), true);

    const CliRun text = runCommandLine(QStringList{QStringLiteral("runs")} + rootOf(estate));
    QCOMPARE(text.status, 0);
    const QStringList shown = lines(text.out);
    QCOMPARE(shown.at(0), two.json()[QStringLiteral("run")].toString());
    QVERIFY2(shown.contains(QStringLiteral("  screen:                Institutional UB, case")),
             text.out.constData());
    QVERIFY(shown.contains(QStringLiteral("  options:               --all --replace --jobs 2")));
    QVERIFY(shown.contains(QStringLiteral("  data sets:             11: 10 done, 1 failed")));
    QVERIFY(shown.contains(QStringLiteral("  data sets:             3: 2 done, 1 failed")));
    QVERIFY(shown.contains(QStringLiteral("  screen:                Ambulance, patient")));
    QVERIFY(shown.indexOf(one.json()[QStringLiteral("run")].toString()) > 0);

    // A run without backups is listed too, and nothing can undo it.
    const CliRun bare =
        runCommandLine(words("apply --json --no-backup --screen ub --type patient") +
                       rootOf(estate) + QStringList{plain});
    QCOMPARE(listedRuns(estate).size(), 3);
    const CliRun undo = runCommandLine(words("restore --json --run last") + rootOf(estate));
    QCOMPARE(undo.status, 1);
    QCOMPARE(undo.json()[QStringLiteral("message")].toString(),
             QStringLiteral("Run %1 took no backups (--no-backup): nothing can put back what it "
                            "changed.")
                 .arg(bare.json()[QStringLiteral("run")].toString()));
}

void TestRuns::allOrNoneOneFails_data() {
    QTest::addColumn<Engine>("engine");
    for (const Engine engine : engines)
        engineRow(engine, "the missing data set");
}

// apply --all --all-or-none, one data set at a time, over an estate whose
// "Missing Practice" fails: the nine data sets before it, each changed by
// then (done, or skipped with its columns added), put back as they were,
// each reported undone; Summit, after it, never begun. The run's record says
// so.
void TestRuns::allOrNoneOneFails() {
    QFETCH(Engine, engine);
    const Estate estate(engine);
    const QMap<QString, QStringList> before = estateState(estate);
    const CliRun run = runCommandLine(estateArgs(QStringLiteral("apply"), estate) +
                                      words("--all-or-none --jobs 1 --json"));
    QCOMPARE(run.status, 1);
    const QMap<QString, QJsonObject> reported = byName(run);
    QCOMPARE(reported.size(), 11);
    QCOMPARE(reported[demo::names::installed][QStringLiteral("outcome")].toString(),
             QStringLiteral("not begun"));
    QCOMPARE(reported[Estate::missing][QStringLiteral("outcome")].toString(),
             QStringLiteral("failed"));
    for (const QJsonObject& dataSet : reported) {
        if (dataSet[QStringLiteral("name")] == Estate::missing ||
            dataSet[QStringLiteral("name")] == demo::names::installed)
            continue;
        // Done, or skipped with the columns added (Extra Summit holds the screen).
        QVERIFY(dataSet[QStringLiteral("outcome")].toString() != u"failed");
        QVERIFY2(dataSet[QStringLiteral("undone")][QStringLiteral("outcome")].toString() == u"done",
                 qPrintable(QJsonDocument(dataSet).toJson()));
    }
    QCOMPARE(run.json()[QStringLiteral("message")].toString(),
             QStringLiteral("Missing Practice failed (--all-or-none): 1 data set not begun. All "
                            "or none: Missing Practice failed, so the run undid the 9 data sets "
                            "it had changed: 9 restored."));
    QCOMPARE(estateState(estate), before);
    const QJsonObject listed = listedRuns(estate).at(0).toObject();
    QCOMPARE(listed[QStringLiteral("undone")].toBool(), true);
    QCOMPARE(listed[QStringLiteral("restored")].toInt(), 9);
    QCOMPARE(listed[QStringLiteral("notBegun")].toInt(), 1);
}

void TestRuns::allOrNoneInterrupted_data() {
    QTest::addColumn<Engine>("engine");
    for (const Engine engine : engines)
        engineRow(engine, "SIGTERM at the third data set");
}

// apply --all --all-or-none stopped by SIGTERM while its third data set is
// at work: that one ends at its next step, nothing more begins, and the run
// undoes the data sets it changed before it ends with 143.
void TestRuns::allOrNoneInterrupted() {
    QFETCH(Engine, engine);
    const Estate estate(engine);
    const QMap<QString, QStringList> before = estateState(estate);
    QProcess cli;
    cli.start(commandLineProgram(),
              estateArgs(QStringLiteral("apply"), estate) + words("--all-or-none --jobs 1"));
    QVERIFY(cli.waitForStarted());
    const QByteArray third = estate.dataSets().at(2).first.toUtf8() + ": ";
    cli.setReadChannel(QProcess::StandardError);
    QByteArray err;
    for (bool seen = false; !seen;) {
        QVERIFY(cli.state() == QProcess::Running);
        cli.waitForReadyRead(1000);
        while (cli.canReadLine()) {
            const QByteArray line = cli.readLine();
            err += line;
            seen = seen || line.startsWith(third);
        }
    }
    QCOMPARE(::kill(pid_t(cli.processId()), SIGTERM), 0);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 143);
    // Standard error ends with what the undo did, the run and the summary.
    const QStringList all = lines(err + cli.readAllStandardError());
    const QStringList closing = all.mid(all.size() - 3);
    QVERIFY2(QRegularExpression(QStringLiteral("^all or none: interrupted by SIGTERM, so the run "
                                               "undid the (\\d+) data sets it had changed: \\1 "
                                               "restored$"))
                 .match(closing.value(0))
                 .hasMatch(),
             qPrintable(closing.join(u'\n')));
    QVERIFY2(closing.value(2).startsWith(QStringLiteral("11 data sets, interrupted by SIGTERM: ")),
             qPrintable(closing.value(2)));
    QCOMPARE(estateState(estate), before);
}

void TestRuns::allOrNoneKilled_data() {
    QTest::addColumn<Engine>("engine");
    for (const Engine engine : engines)
        engineRow(engine, "killed at the fourth data set");
}

// apply --all --all-or-none killed (SIGKILL) while its fourth data set is at
// work: nothing undoes it then, and its record says what it did. restore
// --run last finishes the undo, but for a data set where work was entered
// meanwhile, which it names and refuses (status 1); with --force that one
// too, the rest counted restored already: every data set as before.
void TestRuns::allOrNoneKilled() {
    QFETCH(Engine, engine);
    const Estate estate(engine);
    const QMap<QString, QStringList> before = estateState(estate);
    const auto dataSets = estate.dataSets();
    QProcess cli;
    cli.start(commandLineProgram(),
              estateArgs(QStringLiteral("apply"), estate) + words("--all-or-none --jobs 1"));
    QVERIFY(cli.waitForStarted());
    // The fourth data set's first step.
    const QByteArray fourth = dataSets.at(3).first.toUtf8() + ": ";
    cli.setReadChannel(QProcess::StandardError);
    for (bool seen = false; !seen;) {
        QVERIFY(cli.state() == QProcess::Running);
        cli.waitForReadyRead(1000);
        while (cli.canReadLine())
            seen = seen || cli.readLine().startsWith(fourth);
    }
    cli.kill();
    QVERIFY(cli.waitForFinished());
    QCOMPARE(cli.exitStatus(), QProcess::CrashExit);

    const QJsonObject record = listedRuns(estate).at(0).toObject();
    QCOMPARE(record[QStringLiteral("ended")], QJsonValue(QJsonValue::Null));
    QCOMPARE(record[QStringLiteral("options")][QStringLiteral("allOrNone")].toBool(), true);
    const int done = record[QStringLiteral("done")].toInt();
    const int atWork = record[QStringLiteral("atWork")].toInt();
    QVERIFY2(done >= 3 && atWork <= 1 && done + atWork >= 4,
             qPrintable(QJsonDocument(record).toJson()));

    // A diagnosis typed into a new column of the first, done before the kill.
    const QString edited = dataSets.at(0).first;
    laterWork(estate, edited, QStringLiteral("MWCCD"),
              QStringLiteral("Update %1 Set \"QFADMDIAG\" = 'R05'"));
    const QStringList restore = words("restore --run last --json") + rootOf(estate);
    const CliRun refused = runCommandLine(restore);
    QCOMPARE(refused.status, 1);
    const QMap<QString, QJsonObject> first = byName(refused);
    QVERIFY(first.size() >= 3);
    for (const QJsonObject& dataSet : first) {
        const bool isEdited = dataSet[QStringLiteral("name")] == edited;
        QCOMPARE(dataSet[QStringLiteral("undo")].toString(),
                 isEdited ? QStringLiteral("refused") : QStringLiteral("restored"));
        if (isEdited)
            QVERIFY2(dataSet[QStringLiteral("message")].toString().startsWith(
                         QStringLiteral("MWCCD has changed since the Copy")),
                     qPrintable(dataSet[QStringLiteral("message")].toString()));
    }
    QVERIFY(estateState(estate)[edited] != before[edited]);

    const CliRun forced = runCommandLine(restore + QStringList{QStringLiteral("--force")});
    QVERIFY2(forced.status == 0, forced.out.constData());
    const QMap<QString, QJsonObject> second = byName(forced);
    QCOMPARE(second.keys(), first.keys());
    for (const QJsonObject& dataSet : second)
        QCOMPARE(dataSet[QStringLiteral("undo")].toString(),
                 dataSet[QStringLiteral("name")] == edited ? QStringLiteral("restored")
                                                           : QStringLiteral("already restored"));
    QVERIFY(!second[edited][QStringLiteral("savedBefore")].toString().isEmpty());
    QCOMPARE(estateState(estate), before);
    qInfo("%s: killed with %d done, %d at work; %lld undone", QTest::currentDataTag(), done, atWork,
          static_cast<long long>(second.size()));
}

void TestRuns::recordChangedByHand_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("refusal"); // what restore --run says; <f> a folder
    QTest::newRow("a part names a folder MWDBLIST does not list")
        << "outside"
        << "MWDBLIST lists no data set in <f>, where the run's record says it changed";
    QTest::newRow("a part names another data set")
        << "another"
        << "The backup the run recorded, <f>, is not among the data set's backups.";
    QTest::newRow("a part too large to be one") << "large"
                                                << "";
    QTest::newRow("a header that is not JSON") << "header"
                                               << "";
}

// A run's record is input: a part that names another folder leads nowhere
// (nothing is read or written there, nor in the data set it named before);
// one that cannot be read is said and counts as not begun, the status 1; a
// record without its header is no run to restore.
void TestRuns::recordChangedByHand() {
    QFETCH(QString, change);
    QFETCH(QString, refusal);
    const Estate estate;
    const QString plain = demo::names::plain;
    const CliRun apply = runCommandLine(words("apply --json --screen ub --type case") +
                                        rootOf(estate) + QStringList{plain});
    QCOMPARE(apply.status, 0);
    const QString run = apply.json()[QStringLiteral("run")].toString();
    const QString record =
        estate.main.installation.root + QStringLiteral("/CopyCustomDataRuns/") + run;
    QVERIFY(QFileInfo::exists(record + QStringLiteral("/0.json")));
    const QMap<QString, QStringList> applied = estateState(estate);

    // Brookside, named in MWDBLIST, or a copy of it beside the estate.
    QString elsewhere = estate.folder(QStringLiteral("Extra ") + plain);
    if (change == u"outside") {
        elsewhere = estate.extraDir.filePath(QStringLiteral("OUTSIDE"));
        QVERIFY(QDir().mkpath(elsewhere));
        for (const QString& file : QDir(estate.folder(plain)).entryList(QDir::Files))
            QVERIFY(QFile::copy(estate.folder(plain) + u'/' + file, elsewhere + u'/' + file));
    }
    const QStringList elsewhereBefore = treeState(elsewhere);
    QFile part(record +
               (change == u"header" ? QStringLiteral("/run.json") : QStringLiteral("/0.json")));
    QVERIFY(part.open(QIODevice::ReadWrite));
    QByteArray bytes = part.readAll();
    if (change == u"large")
        bytes = bytes.left(bytes.size() - 1) + ",\"pad\":\"" + QByteArray(300'000, 'x') + "\"}";
    else if (change == u"header")
        bytes = "not a record";
    else
        bytes.replace(estate.folder(plain).toUtf8(), elsewhere.toUtf8());
    QVERIFY(part.resize(0) && part.write(bytes) == bytes.size());
    part.close();

    const CliRun restored =
        runCommandLine(QStringList{QStringLiteral("restore"), QStringLiteral("--json"),
                                   QStringLiteral("--run"), run} +
                       rootOf(estate));
    QCOMPARE(restored.status, 1);
    QCOMPARE(estateState(estate), applied);
    QCOMPARE(treeState(elsewhere), elsewhereBefore);
    const QJsonArray dataSets = restored.json()[QStringLiteral("dataSets")].toArray();
    if (refusal.isEmpty()) {
        QCOMPARE(dataSets.size(), 0);
        QVERIFY2(restored.err.contains(change == u"header"
                                           ? "cannot be read: it is not JSON"
                                           : "is larger than a run's record can be"),
                 restored.err.constData());
    } else {
        QCOMPARE(dataSets.size(), 1);
        const QString message = dataSets[0][QStringLiteral("message")].toString();
        // The part's backup, within the folder it names now.
        const QString backup = apply.dataSet(plain)[QStringLiteral("backup")].toString().replace(
            estate.folder(plain), elsewhere);
        refusal.replace(QStringLiteral("<f>"), change == u"outside" ? elsewhere : backup);
        QVERIFY2(message.startsWith(refusal), qPrintable(message));
        QCOMPARE(dataSets[0][QStringLiteral("undo")].toString(), QStringLiteral("refused"));
    }
    const CliRun runs = runCommandLine(
        QStringList{QStringLiteral("runs"), QStringLiteral("--json")} + rootOf(estate));
    QCOMPARE(runs.status, change == u"outside" || change == u"another" ? 0 : 1);
}

// The folder of run records is the program's own: a link there, wherever it
// leads, is not followed, and an apply that can keep no record of its run
// changes nothing.
void TestRuns::recordsFolderALink() {
    const Estate estate;
    const QMap<QString, QStringList> before = estateState(estate);
    const QString elsewhere = estate.extraDir.filePath(QStringLiteral("ELSEWHERE"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QFile::link(elsewhere,
                        estate.main.installation.root + QStringLiteral("/CopyCustomDataRuns")));
    const CliRun apply =
        runCommandLine(estateArgs(QStringLiteral("apply"), estate) + words("--json"));
    QCOMPARE(apply.status, 1);
    const QString message = apply.json()[QStringLiteral("message")].toString();
    QVERIFY2(message.startsWith(QStringLiteral("No record of the run can be kept: The folder of "
                                               "run records is a link or no folder")) &&
                 message.endsWith(QStringLiteral("Nothing was changed.")),
             qPrintable(message));
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QCOMPARE(estateState(estate), before);
}

QTEST_MAIN(TestRuns)
#include "test_runs.moc"
