// The command line over an estate: data sets run several at once give what
// they give one at a time; a folder named twice is run once; on a server
// each worker keeps its logins, and a server's free connections bound the
// workers.

#include "engine/connection.h"
#include "tests/support/estate.h"
#include "tests/support/pgcluster.h"

#include <memory>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

namespace {

QStringList jobs(int n) {
    return {QStringLiteral("--jobs"), QString::number(n)};
}

} // namespace

class TestEstate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void parallelMatchesSequential_data();
    void parallelMatchesSequential();
    void sameFolderRunOnce_data();
    void sameFolderRunOnce();
    void folderNamedByManyEntries();
    void serverLoginsKept_data();
    void serverLoginsKept();
    void serverConnectionsBoundJobs();
    void twoApplyRunsAtOnce_data();
    void twoApplyRunsAtOnce();
    void stoppedBeforeTheRest_data();
    void stoppedBeforeTheRest();
};

void TestEstate::parallelMatchesSequential_data() {
    QTest::addColumn<Engine>("engine");
    for (const Engine engine : engines)
        engineRow(engine, "an estate");
}

// Two copies of one estate, one run a data set at a time and one eight at
// once: the same reports, the same JSON, the same tables and report files.
void TestEstate::parallelMatchesSequential() {
    QFETCH(Engine, engine);
    const Estate one(engine);
    const Estate eight(engine);
    CliRun a;
    CliRun b;
    const auto run = [&](const QStringList& args) {
        a = runCommandLine(estateArgs(args[0], one) + args.mid(1) + jobs(1));
        b = runCommandLine(estateArgs(args[0], eight) + args.mid(1) + jobs(8));
    };
    for (const char* command : {"plan", "apply"}) {
        run({QLatin1String(command), QStringLiteral("--json")});
        QCOMPARE(a.status, 1); // the missing data set
        QCOMPARE(b.status, a.status);
        QCOMPARE(eight.normalized(QString::fromUtf8(b.out)),
                 one.normalized(QString::fromUtf8(a.out)));
        QCOMPARE(a.json().value(QStringLiteral("dataSets")).toArray().size(), 11);
        QCOMPARE(a.dataSet(Estate::missing).value(QStringLiteral("outcome")).toString(),
                 QStringLiteral("failed"));
    }
    const auto ones = one.dataSets();
    const auto eights = eight.dataSets();
    QCOMPARE(ones.size(), 10);
    for (int i = 0; i < ones.size(); ++i)
        QCOMPARE(copiedState(eights[i].second, eight.folder(eights[i].first)),
                 copiedState(ones[i].second, one.folder(ones[i].first)));
    // Again, as text: every screen installed now, each one kept.
    run({QStringLiteral("apply")});
    QCOMPARE(b.status, a.status);
    QCOMPARE(eight.normalized(QString::fromUtf8(b.out)), one.normalized(QString::fromUtf8(a.out)));
    for (const CliRun* r : {&a, &b})
        QVERIFY2(r->err.endsWith("11 data sets: 10 skipped, 1 failed\n"), r->err.constData());
}

void TestEstate::sameFolderRunOnce_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("spelling"); // of Brookside's folder, in the second entry
    engineRow(Engine::Files, "a trailing slash") << "<folder>/";
    engineRow(Engine::Files, "relative to the root") << "BROOKSIDE";
    engineRow(Engine::Files, "through a parent") << "<folder>/../BROOKSIDE";
    engineRow(Engine::Files, "through a link") << "<link>";
    engineRow(Engine::Files, "its dictionary") << "<dictionary>";
    engineRow(Engine::Server, "a trailing slash") << "<folder>/";
}

// MWDBLIST naming one folder twice: one data set, run and backed up once,
// reported at each entry with the first entry's result and name.
void TestEstate::sameFolderRunOnce() {
    QFETCH(Engine, engine);
    QFETCH(QString, spelling);
    DemoFixture demo(engine);
    QString first = demo::names::plain;
    QString folder = demo.folder(first);
    if (spelling == QLatin1String("<dictionary>")) {
        first = demo::names::dictionary;
        folder = demo.folder(first);
        spelling = folder + QStringLiteral("/MWDDF.ADD");
    } else if (spelling == QLatin1String("<link>")) {
        spelling = demo.dir.filePath(QStringLiteral("BROOKLINK"));
        QVERIFY(QFile::link(folder, spelling));
    }
    spelling.replace(QStringLiteral("<folder>"), folder);
    const QString again = QStringLiteral("Zz Same Folder");
    listDataSet(demo.installation.root, again, spelling);

    const QStringList apply{
        QStringLiteral("apply"), QStringLiteral("--json"), QStringLiteral("--screen"),
        QStringLiteral("ub"),    QStringLiteral("--type"), QStringLiteral("case"),
        QStringLiteral("--all"), QStringLiteral("--root"), demo.installation.root};
    const CliRun run = runCommandLine(apply + jobs(8));
    QCOMPARE(run.status, 0);
    QCOMPARE(run.json().value(QStringLiteral("dataSets")).toArray().size(), 6);
    QJsonObject original = run.dataSet(first);
    QJsonObject repeated = run.dataSet(again);
    QCOMPARE(original.value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
    QCOMPARE(original.value(QStringLiteral("sameAs")), QJsonValue(QJsonValue::Null));
    QCOMPARE(repeated.value(QStringLiteral("sameAs")).toString(), first);
    QCOMPARE(repeated.value(QStringLiteral("path")).toString(),
             QDir::isAbsolutePath(spelling) || engine == Engine::Server
                 ? spelling
                 : demo.installation.root + u'/' + spelling);
    for (const char* key : {"name", "path", "sameAs"}) {
        original.remove(QLatin1String(key));
        repeated.remove(QLatin1String(key));
    }
    QCOMPARE(repeated, original);
    // One backup.
    if (engine == Engine::Files) {
        QCOMPARE(QDir(folder + QStringLiteral("/Backup"))
                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                     .size(),
                 1);
    } else {
        const engine::ServerSchema where = engine::Location::parse(folder).server();
        QCOMPARE(testCluster().adminSql(
                     QStringLiteral(
                         "SELECT count(*) FROM pg_namespace WHERE nspname LIKE '%1\\_backup\\_%'")
                         .arg(where.schema),
                     where.database),
                 QStringLiteral("1"));
    }
    // And as text, with the summary counting it once.
    const CliRun text = runCommandLine(apply.mid(0, 1) + apply.mid(2));
    QVERIFY2(text.out.contains("  same data set as:      " + first.toUtf8() + "\n"),
             text.out.constData());
    QVERIFY2(text.err.endsWith("5 data sets (6 entries): 5 skipped\n"), text.err.constData());
}

// A folder named by entries far apart: its result, plan and all, is
// reported whole at each one, also after the runs in between were
// reported and let go.
void TestEstate::folderNamedByManyEntries() {
    DemoFixture demo(Engine::Files);
    const QString first = demo::names::plain;
    const QString folder = demo.folder(first);
    const QStringList again{QStringLiteral("Bz Same Folder"), QStringLiteral("Zz Same Folder")};
    listDataSet(demo.installation.root, again.at(0), folder + u'/');
    listDataSet(demo.installation.root, again.at(1), folder);

    const CliRun run =
        runCommandLine({QStringLiteral("plan"), QStringLiteral("--json"),
                        QStringLiteral("--screen"), QStringLiteral("ub"), QStringLiteral("--type"),
                        QStringLiteral("case"), QStringLiteral("--all"), QStringLiteral("--root"),
                        demo.installation.root, QStringLiteral("--jobs"), QStringLiteral("2")});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.json().value(QStringLiteral("dataSets")).toArray().size(), 7);
    QJsonObject original = run.dataSet(first);
    QVERIFY(!original.value(QStringLiteral("columnsToAdd")).toArray().isEmpty());
    for (const char* key : {"name", "path", "sameAs"})
        original.remove(QLatin1String(key));
    for (const QString& name : again) {
        QJsonObject repeated = run.dataSet(name);
        QCOMPARE(repeated.value(QStringLiteral("sameAs")).toString(), first);
        for (const char* key : {"name", "path", "sameAs"})
            repeated.remove(QLatin1String(key));
        QCOMPARE(repeated, original);
    }
    QCOMPARE(
        run.json().value(QStringLiteral("summary")).toObject().value(QStringLiteral("planned")),
        QJsonValue(5));
}

void TestEstate::serverLoginsKept_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("workers");
    QTest::newRow("plan, one worker") << QStringLiteral("plan") << 1;
    QTest::newRow("plan, two workers") << QStringLiteral("plan") << 2;
    QTest::newRow("plan, four workers") << QStringLiteral("plan") << 4;
    // The backup's login is the Copy's.
    QTest::newRow("apply, one worker") << QStringLiteral("apply") << 1;
    QTest::newRow("apply, four workers") << QStringLiteral("apply") << 4;
}

// Each worker logs in once per server database and keeps the login for its
// next data sets: a plan or an apply with its backups over ten data sets in
// two databases opens at most
// three connections a worker (the master copy's and a data set's in the
// first database, a data set's in the second), the list's, the check of
// free connections' and the missing data set's, where a login per data set
// would open twenty.
void TestEstate::serverLoginsKept() {
    QFETCH(QString, command);
    QFETCH(int, workers);
    const Estate estate(Engine::Server);
    const auto opened = [&] {
        int count = 0;
        for (const QString& database : estate.databases())
            count += testCluster().programConnections(database);
        return count;
    };
    const int before = opened();
    const CliRun run = runCommandLine(estateArgs(command, estate) + jobs(workers) +
                                      QStringList{QStringLiteral("--json")});
    QCOMPARE(run.status, 1);
    const QJsonArray dataSets = run.json().value(QStringLiteral("dataSets")).toArray();
    QCOMPARE(dataSets.size(), 11);
    // Summit holds the screen already: kept without --replace.
    const QStringList expected =
        command == u"plan" ? QStringList{QStringLiteral("planned")}
                           : QStringList{QStringLiteral("done"), QStringLiteral("skipped")};
    for (const QJsonValue& value : dataSets) {
        const QJsonObject dataSet = value.toObject();
        if (dataSet.value(QStringLiteral("name")) != Estate::missing)
            QVERIFY2(expected.contains(dataSet.value(QStringLiteral("outcome")).toString()),
                     qPrintable(QJsonDocument(dataSet).toJson()));
    }
    const int connections = opened() - before;
    QVERIFY2(connections <= 3 * workers + 3, qPrintable(QString::number(connections)));
}

// With fewer connections free than the workers would need, three each,
// fewer run, and standard error says so.
void TestEstate::serverConnectionsBoundJobs() {
    const Estate estate(Engine::Server);
    std::vector<std::unique_ptr<engine::Connection>> held;
    for (int i = 0; i < 20; ++i) {
        held.push_back(std::make_unique<engine::Connection>());
        held.back()->setLoginProvider(&engine::loginFromSettings);
        held.back()->setPath(estate.main.installation.root);
        held.back()->connect();
    }
    const CliRun run = runCommandLine(estateArgs(QStringLiteral("plan"), estate) + jobs(64));
    QCOMPARE(run.status, 1);
    const QRegularExpressionMatch notice =
        QRegularExpression(
            QStringLiteral("^copy-custom-data-cli: (\\d+) data sets at a time: the "
                           "server 127\\.0\\.0\\.1:%1 has (\\d+) connections free, 3 "
                           "for each data set at work$")
                .arg(testCluster().port()),
            QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(run.err));
    QVERIFY2(notice.hasMatch(), run.err.constData());
    const int allowed = notice.captured(1).toInt();
    QCOMPARE(allowed, std::max(notice.captured(2).toInt() / 3, 1));
    QVERIFY(allowed < 10);
    QVERIFY2(run.err.endsWith("11 data sets: 10 planned, 1 failed\n"), run.err.constData());
}

void TestEstate::twoApplyRunsAtOnce_data() {
    QTest::addColumn<Engine>("engine");
    for (const Engine engine : engines)
        engineRow(engine, "an estate");
}

// Two apply --all runs over one estate at once: one writer at a time in
// each data set, so each holds two backups, one after the other, that
// restore puts back newest first, each on its own, to the data set as it
// was.
void TestEstate::twoApplyRunsAtOnce() {
    QFETCH(Engine, engine);
    const Estate estate(engine);
    const auto dataSets = estate.dataSets();
    QStringList before;
    for (const auto& [name, path] : dataSets)
        before += copiedState(path, estate.folder(name));
    const QStringList args = estateArgs(QStringLiteral("apply"), estate) +
                             QStringList{QStringLiteral("--replace"), QStringLiteral("--json")};
    QProcess first;
    QProcess second;
    first.start(commandLineProgram(), args);
    second.start(commandLineProgram(), args);
    for (QProcess* run : {&first, &second}) {
        QVERIFY(run->waitForFinished(120000));
        QCOMPARE(run->exitCode(), 1); // the missing data set
        const QJsonArray reported = QJsonDocument::fromJson(run->readAllStandardOutput())
                                        .object()[QStringLiteral("dataSets")]
                                        .toArray();
        QCOMPARE(reported.size(), 11);
        for (const QJsonValue& dataSet : reported) {
            if (dataSet[QStringLiteral("name")].toString() != Estate::missing)
                QVERIFY2(dataSet[QStringLiteral("outcome")].toString() == u"done",
                         qPrintable(dataSet[QStringLiteral("message")].toString()));
        }
    }
    const CliRun listed = runCommandLine({QStringLiteral("backups"), QStringLiteral("--all"),
                                          QStringLiteral("--json"), QStringLiteral("--root"),
                                          estate.main.installation.root});
    QCOMPARE(listed.status, 1); // the missing data set
    for (const auto& [name, path] : dataSets) {
        const QJsonArray backups = listed.dataSet(name)[QStringLiteral("backups")].toArray();
        QCOMPARE(backups.size(), 2);
        QVERIFY2(backups[0][QStringLiteral("restore")].toString() == u"yes",
                 qPrintable(name + QStringLiteral(": ") +
                            backups[0][QStringLiteral("reason")].toString()));
        QCOMPARE(backups[1][QStringLiteral("restore")].toString(), QStringLiteral("with-later"));
        for (const QJsonValue& backup : backups) {
            const CliRun restored =
                runCommandLine({QStringLiteral("restore"), QStringLiteral("--json"),
                                backup[QStringLiteral("backup")].toString()});
            QVERIFY2(restored.status == 0, restored.out.constData());
        }
    }
    QStringList after;
    for (const auto& [name, path] : dataSets)
        after += copiedState(path, estate.folder(name));
    QCOMPARE(after, before);
}

void TestEstate::stoppedBeforeTheRest_data() {
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("names");    // in the order given: the order of the run
    QTest::addColumn<QStringList>("outcomes"); // of each
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("json");
    // Standard error's last line; with --json, the document's message.
    QTest::addColumn<QString>("said");
    const QString missing = Estate::missing;
    using namespace demo::names;
    for (const Engine engine : engines) {
        // The two canaries at once, and nothing else begun meanwhile.
        engineRow(engine, "a failed canary")
            << words("--canary 2 --jobs 4") << QStringList{missing, noReports, plain, manyTables}
            << words("failed done not_begun not_begun") << 1 << true
            << "A canary failed (--canary 2): 2 data sets not begun.";
        engineRow(engine, "a skipped canary is fine")
            << words("--canary 1 --jobs 1") << QStringList{installed, noReports, plain}
            << words("skipped done done") << 0 << false << "3 data sets: 2 done, 1 skipped";
        engineRow(engine, "a failure budget of 1, one worker")
            << words("--max-failures 1 --jobs 1")
            << QStringList{noReports, missing, plain, manyTables}
            << words("done failed not_begun not_begun") << 1 << false
            << "4 data sets, stopped after 1 failure: 1 done, 1 failed, 2 not begun";
    }
}

// apply --canary and --max-failures: once the run stops, the data sets
// after are reported not begun, with why, and left exactly as they were;
// the status is 1.
void TestEstate::stoppedBeforeTheRest() {
    QFETCH(Engine, engine);
    QFETCH(QStringList, options);
    QFETCH(QStringList, names);
    QFETCH(QStringList, outcomes);
    QFETCH(int, status);
    QFETCH(bool, json);
    QFETCH(QString, said);
    DemoFixture demo(engine);
    listDataSet(demo.installation.root, Estate::missing,
                demo.installation.root + QStringLiteral("/gone"));
    QMap<QString, QStringList> before;
    for (const QString& name : std::as_const(names)) {
        if (name != Estate::missing)
            before[name] = copiedState(demo.folder(name), demo.folder(name));
    }
    const QString notBegunBecause = options.contains(QStringLiteral("--canary"))
                                        ? QStringLiteral("A canary failed (--canary 2).")
                                        : QStringLiteral("1 data set failed, as many as "
                                                         "--max-failures 1 allows.");
    const CliRun run = runCommandLine(
        QStringList{QStringLiteral("apply"), QStringLiteral("--screen"), QStringLiteral("ub"),
                    QStringLiteral("--type"), QStringLiteral("case")} +
        options + rootArgs(demo.installation) +
        (json ? QStringList{QStringLiteral("--json")} : QStringList()) + names);
    QCOMPARE(run.status, status);
    QStringList reported; // "name: outcome: message", in order
    if (json) {
        for (const QJsonValue& value : run.json().value(QStringLiteral("dataSets")).toArray())
            reported << value[QStringLiteral("name")].toString() + QStringLiteral(": ") +
                            value[QStringLiteral("outcome")].toString() + QStringLiteral(": ") +
                            value[QStringLiteral("message")].toString();
        QCOMPARE(run.json().value(QStringLiteral("message")).toString(), said);
    } else {
        QString name;
        for (const QString& line : lines(run.out)) {
            if (!line.startsWith(u' '))
                name = line;
            else if (line.startsWith(QLatin1String("  outcome:")))
                reported << name + QStringLiteral(": ") + line.section(u':', 1).trimmed();
        }
        QCOMPARE(lines(run.err).last(), said);
    }
    QCOMPARE(reported.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        const QString outcome = QString(outcomes.at(i)).replace(u'_', u' ');
        QVERIFY2(reported.at(i).startsWith(names.at(i) + QStringLiteral(": ") + outcome),
                 qPrintable(reported.at(i)));
        if (outcome != QLatin1String("not begun"))
            continue;
        QVERIFY2(reported.at(i).endsWith(QStringLiteral(": ") + notBegunBecause),
                 qPrintable(reported.at(i)));
        QCOMPARE(copiedState(demo.folder(names.at(i)), demo.folder(names.at(i))),
                 before[names.at(i)]);
        if (engine == Engine::Files)
            QVERIFY(!QFileInfo::exists(demo.folder(names.at(i)) + QStringLiteral("/Backup")));
    }
}

QTEST_MAIN(TestEstate)
#include "test_estate.moc"
