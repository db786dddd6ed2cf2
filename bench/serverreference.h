#pragma once

#include "bench/estatetimes.h"
#include "bench/processrun.h"
#include "bench/shellreference.h"
#include "engine/servertrust.h"

#include <map>
#include <memory>
#include <QSet>
#include <QString>
#include <utility>

class PgCluster;

// The Copy on a database server: a throwaway PostgreSQL cluster of the
// bench's own (the tests' one, on loopback only, durable here: fsync and
// synchronous commits on), one template database per case built with the
// demo builder and the engine, and a fresh work database made from it
// before every timed run. The references are psql making the same changes
// from a plain script with the same guarantees: as a process of its own,
// connection and login included, and connected before the clock runs.
namespace bench {

class BenchServer {
public:
    BenchServer();
    ~BenchServer();
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // Drops the work database and makes it again from the case's template
    // (built first when this run has not), checkpointed, so that a timed run
    // sees neither the previous run's changes nor pays to write back the
    // copy. Afterwards root() and dataSet() are the work database's.
    void freshWork(int caseRows, int screenRows);
    QString root() const;    // postgresql://.../work, the root data folder
    QString dataSet() const; // postgresql://.../work/SCHEMA, listed as processDataSet

    // The changes of one Copy by psql on the work database, phase by phase,
    // fed to one psql process connected before the clock runs. Throws with
    // psql's message.
    PhaseTimes runPsqlScript() const;
    // The same as a user would run it instead of the Copy: psql -f copy.sql
    // (written into scriptFolder) as a process, its start, connection and
    // login counted as the first phase.
    PhaseTimes runPsqlFile(const QString& scriptFolder) const;

    // The same changes by psql -f as a process (the lean script,
    // copy-lean.sql, written into scriptFolder), its start and login
    // included, run as the command line is run.
    Measured runPsqlProcess(const QString& scriptFolder) const;

    // An estate: dataSets copies of the demo's plain practice, each a schema
    // (E0001, ...) of one database and listed in its MWDBLIST, made again
    // from its template (built on first use) so that a timed run sees none
    // of the previous run's changes (the script that clones the schemas is
    // written into scriptFolder). Returns the estate's root.
    QString freshEstate(int dataSets, const QString& scriptFolder);
    // The changes of every Copy of that estate by psql -f, the schemas split
    // over that many sessions at once (the scripts, estate-K-of-N.sql or for
    // one session estate.sql, written into scriptFolder), their start,
    // connection and login included.
    Measured runPsqlEstate(int dataSets, const QString& scriptFolder, int sessions) const;

    // Stops the cluster; its folder goes with it.
    void stop();

private:
    // postgresql://127.0.0.1:PORT/DATABASE on the bench's cluster.
    QString databasePath(const QString& database) const;
    // psql -f SCRIPT on the database as the practice's role, the secret in
    // its environment.
    Command psqlCommand(const QString& database, const QString& script) const;
    // Drops the database and makes it again from the template, checkpointed.
    void remake(const QString& database, const QString& templateDatabase) const;

    std::unique_ptr<PgCluster> m_cluster;
    // The bench's own cluster, where its copies log in.
    engine::ChosenServer m_chosen;
    std::map<std::pair<int, int>, QString> m_templates; // case -> template database
    QString m_dataSetSchema;
    QSet<int> m_estates; // estates whose template is built
};

} // namespace bench
