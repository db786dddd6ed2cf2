/*
 * Owns a PostgreSQL cluster and times psql making a fixed set of changes in databases there. A
 * database to be changed is always a copy of a template: the template is built once per case, and
 * remake drops and recreates the copy. freshWork must therefore come before the runs on the work
 * database, as it also sets the schema name their scripts use, and freshEstate before
 * runPsqlEstate. The runs differ in what they count: one feeds an open session, one reads markers
 * from a psql -f process, and the others hand whole commands to the process runner.
 */
#include "bench/serverreference.h"

#include "bench/fixtures.h"
#include "bench/processrun.h"
#include "bench/scriptclient.h"
#include "bench/serverscripts.h"
#include "tests/support/pgcluster.h"

#include "demo/practicedemo.h"
#include "engine/location.h"
#include "engine/login.h"
#include "engine/sqlquote.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <stdexcept>

namespace bench {

namespace {

using engine::quoteIdentifier;

// Each work template starts with these row counts; freshWork then grows the cases when more are
// asked for, while the patients' option stays the same.
constexpr int baseCaseRows = 1000;
constexpr int basePatientRows = 250;
const QString workDatabase = QStringLiteral("work");

// psql on the work database as the practice's role, stopping at the first
// error. The secret goes through the environment, never the command line;
// the exchange is SCRAM.
QStringList psqlArguments(int port, const engine::Login& login,
                          const QString& database = workDatabase) {
    // The marker checks compare exact lines, so psql has to print bare values: -A and -t drop
    // alignment, headings and row counts, -q drops the command tags, and -X keeps a user's psqlrc
    // from changing any of it.
    return {QStringLiteral("-X"), QStringLiteral("-q"),
            QStringLiteral("-A"), QStringLiteral("-t"),
            QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
            QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
            QStringLiteral("-p"), QString::number(port),
            QStringLiteral("-U"), login.userName,
            QStringLiteral("-d"), database};
}

QProcessEnvironment psqlEnvironment(const engine::Login& login) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), login.secret);
    return environment;
}

// The markers the script prints after its start and after each phase.
const QStringList phaseMarkers{QStringLiteral("started"), QStringLiteral("columns done"),
                               QStringLiteral("screen done")};

QString estateDatabase(int dataSets) {
    return QStringLiteral("estate_%1").arg(dataSets);
}

// Counts from 1 and pads to four digits: index 0 gives E0001 and index 11 gives E0012.
QString estateSchema(int index) {
    return QStringLiteral("E%1").arg(index + 1, 4, 10, QLatin1Char('0'));
}

} // namespace

// m_cluster has to be declared before m_chosen in the class, because root() reads the port from
// the cluster while m_chosen is being initialised.
BenchServer::BenchServer()
    : m_cluster(std::make_unique<PgCluster>(engine::practiceLogin())),
      m_chosen(engine::Location::parse(root())) {
    // The tests' cluster trades durability for speed; a benchmark of a
    // server holding a practice's data must not.
    for (const char* setting : {"fsync = on", "synchronous_commit = on", "full_page_writes = on"})
        m_cluster->adminSql(QStringLiteral("ALTER SYSTEM SET ") + QLatin1String(setting),
                            QStringLiteral("postgres"));
    // ALTER SYSTEM only writes the settings to a configuration file; the reload makes the running
    // server take them up without a restart.
    m_cluster->adminSql(QStringLiteral("SELECT pg_reload_conf()"), QStringLiteral("postgres"));
}

BenchServer::~BenchServer() = default;

QString BenchServer::databasePath(const QString& database) const {
    return QStringLiteral("postgresql://127.0.0.1:%1/%2").arg(m_cluster->port()).arg(database);
}

QString BenchServer::root() const {
    return databasePath(workDatabase);
}

// The statements go through the postgres database because PostgreSQL cannot drop the database a
// session is connected to. The template must have no other sessions either, or CREATE DATABASE
// refuses to copy it. Each statement is sent by itself, since neither DROP DATABASE nor CREATE
// DATABASE may run inside a transaction block.
void BenchServer::remake(const QString& database, const QString& templateDatabase) const {
    m_cluster->adminSql(QStringLiteral("DROP DATABASE IF EXISTS ") +
                            engine::quoteIdentifier(database),
                        QStringLiteral("postgres"));
    m_cluster->adminSql(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 OWNER %3")
                            .arg(engine::quoteIdentifier(database),
                                 engine::quoteIdentifier(templateDatabase),
                                 engine::quoteIdentifier(engine::practiceLogin().userName)),
                        QStringLiteral("postgres"));
    m_cluster->adminSql(QStringLiteral("CHECKPOINT"), QStringLiteral("postgres"));
}

void BenchServer::freshWork(int caseRows, int screenRows) {
    // The lookup inserts an empty name for a new case, and empty means not built yet. The name is
    // filled in only after the last build step, so a build that throws does not leave the case
    // marked as ready.
    QString& name = m_templates[{caseRows, screenRows}];
    if (name.isEmpty()) {
        const QString candidate = QStringLiteral("fixture_%1_%2").arg(caseRows).arg(screenRows);
        demo::Options options;
        options.caseRows = baseCaseRows;
        options.patientRows = basePatientRows;
        const demo::Installation installation =
            demo::buildInstallation(m_cluster->createDatabase(candidate), options);
        const QString dataSet = installation.dataSet(demo::names::plain).folder;
        if (caseRows > baseCaseRows)
            growCases(dataSet, baseCaseRows, caseRows);
        resizeScreen(installation.masterFolder, screenRows);
        // The schema is the last segment of the data set's path: a path ending in /work/ABC gives
        // ABC.
        m_dataSetSchema = dataSet.section(u'/', -1);
        // The command line finds the data set by its name, in the work
        // database made from this one.
        engine::ServerSchema where = engine::Location::parse(root()).server();
        where.schema = m_dataSetSchema;
        writeDataSetList(installation.root, {{processDataSet, where.folder()}});
        name = candidate;
    }
    remake(workDatabase, name);
}

QString BenchServer::dataSet() const {
    return root() + u'/' + m_dataSetSchema;
}

// The scripts are put together before psql starts, so that building them costs no measured time.
// All three go to one session in this order because the columns script leaves its transaction open
// and the screen script commits it. The commit of the new columns is thus counted in the screen
// phase. The time of the first run is dropped.
PhaseTimes BenchServer::runPsqlScript() const {
    const QString start = startScript(m_dataSetSchema);
    const QString columns = columnsScript(m_dataSetSchema);
    const QString screen = screenScript(m_dataSetSchema);
    const engine::Login login = engine::practiceLogin();
    ScriptClient psql(QStringLiteral("psql"), psqlArguments(m_cluster->port(), login), {},
                      psqlEnvironment(login));
    psql.run(start, phaseMarkers.at(0));
    PhaseTimes times;
    times.columns = psql.run(columns, phaseMarkers.at(1));
    times.screen = psql.run(screen, phaseMarkers.at(2));
    return times;
}

PhaseTimes BenchServer::runPsqlFile(const QString& scriptFolder) const {
    // The whole script, with its markers, for reading or for running by hand.
    const QString script = QDir(scriptFolder).filePath(QStringLiteral("copy.sql"));
    // No search_path is set here: the statements name their tables with the schema.
    writeScript(script, markerStatement(phaseMarkers.at(0)) + QStringLiteral("-- column phase\n") +
                            columnsScript(m_dataSetSchema) + markerStatement(phaseMarkers.at(1)) +
                            QStringLiteral("-- screen phase\n") + screenScript(m_dataSetSchema) +
                            markerStatement(phaseMarkers.at(2)));
    const engine::Login login = engine::practiceLogin();
    const ScriptRun run =
        runScriptProcess(QStringLiteral("psql"),
                         psqlArguments(m_cluster->port(), login) << QStringLiteral("-f") << script,
                         phaseMarkers, psqlEnvironment(login));
    PhaseTimes times;
    times.connect = run.markers.at(0);
    times.columns = run.markers.at(1) - run.markers.at(0);
    // The last phase runs to the end of the process, not to the third marker, so it includes
    // psql's disconnecting and exit. With markers at 0.05, 0.25 and 0.60 and the end at 0.62,
    // connect is 0.05, columns 0.20 and screen 0.37.
    times.screen = run.ended - run.markers.at(1);
    return times;
}

Measured BenchServer::runPsqlProcess(const QString& scriptFolder) const {
    const QString script = QDir(scriptFolder).filePath(QStringLiteral("copy-lean.sql"));
    // No markers are printed, as only the whole process is measured.
    writeScript(script, columnsScript(m_dataSetSchema) + screenScript(m_dataSetSchema));
    return runMeasured(psqlCommand(workDatabase, script));
}

Command BenchServer::psqlCommand(const QString& database, const QString& script) const {
    const engine::Login login = engine::practiceLogin();
    return {QStringLiteral("psql"),
            psqlArguments(m_cluster->port(), login, database) << QStringLiteral("-f") << script,
            {},
            {QStringLiteral("PGPASSWORD=") + login.secret}};
}

QString BenchServer::freshEstate(int dataSets, const QString& scriptFolder) {
    const QString database = estateDatabase(dataSets);
    const QString templateDatabase = database + QStringLiteral("_template");
    // Names the copy, not the template, because the list of data sets written into the template
    // must already point to the database that is made from it.
    const QString root = databasePath(database);
    const engine::Login login = engine::practiceLogin();
    if (!m_estates.contains(dataSets)) {
        const demo::Installation installation =
            demo::buildInstallation(m_cluster->createDatabase(templateDatabase));
        const QString plain = installation.dataSet(demo::names::plain).folder.section(u'/', -1);
        QString script;
        QList<std::pair<QString, QString>> entries;
        engine::ServerSchema where = engine::Location::parse(root).server();
        for (int i = 0; i < dataSets; ++i) {
            script += cloneSchemaScript(plain, estateSchema(i));
            where.schema = estateSchema(i);
            entries.append({practiceName(i), where.folder()});
        }
        const QString file = QDir(scriptFolder).filePath(QStringLiteral("clone-estate.sql"));
        writeScript(file, script);
        // Run for its effect and its error checks; with no markers expected, the returned times
        // are ignored. It returns after psql has ended, which matters because remake cannot copy
        // the template while a session is still connected to it.
        runScriptProcess(QStringLiteral("psql"),
                         psqlArguments(m_cluster->port(), login, templateDatabase)
                             << QStringLiteral("-f") << file,
                         {}, psqlEnvironment(login));
        // The paths name the database the runs work on, made from this one.
        writeDataSetList(installation.root, entries);
        // Recorded last, so an estate whose build threw is not taken for finished.
        m_estates.insert(dataSets);
    }
    remake(database, templateDatabase);
    return root;
}

Measured BenchServer::runPsqlEstate(int dataSets, const QString& scriptFolder, int sessions) const {
    // The schemas in as many runs of neighbours as there are sessions, each
    // schema's change one transaction.
    QList<Command> commands;
    for (int session = 0; session < sessions; ++session) {
        QString script;
        // Each session's end is the next one's start, so no schema is left out or done twice. Ten
        // data sets over four sessions have the bounds 0, 2, 5, 7 and 10, which makes shares of 2,
        // 3, 2 and 3. With more sessions than data sets some scripts are empty, but their psql
        // still starts and logs in.
        for (int i = dataSets * session / sessions; i < dataSets * (session + 1) / sessions; ++i) {
            const QString schema = estateSchema(i);
            script += columnsScript(schema) + screenScript(schema);
        }
        const QString file =
            QDir(scriptFolder)
                .filePath(
                    sessions == 1
                        ? QStringLiteral("estate.sql")
                        : QStringLiteral("estate-%1-of-%2.sql").arg(session + 1).arg(sessions));
        writeScript(file, script);
        commands.append(psqlCommand(estateDatabase(dataSets), file));
    }
    return runTogether(commands);
}

void BenchServer::stop() {
    m_cluster->stop();
}

} // namespace bench
