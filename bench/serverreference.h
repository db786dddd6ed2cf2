#pragma once

#include "servertrust.h"
#include "shellreference.h"

#include <map>
#include <memory>
#include <QString>
#include <utility>

class PgCluster;

// The Copy on a database server: a throwaway PostgreSQL cluster of the
// bench's own (the tests' one, on loopback only, durable here: fsync and
// synchronous commits on), one template database per case built with the
// demo builder and the engine, and a fresh work database made from it
// before every timed run. The reference is psql making the same changes
// from a plain script with the same guarantees.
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
    QString dataSet() const; // postgresql://.../work/SCHEMA

    // The changes of one Copy by psql on the work database, phase by phase,
    // from copy.sql written into scriptFolder. Throws with psql's message.
    PhaseTimes runPsqlScript(const QString& scriptFolder) const;

    // Stops the cluster; its folder goes with it.
    void stop();

private:
    std::unique_ptr<PgCluster> m_cluster;
    // The bench's own cluster, where its copies log in.
    practice::ChosenServer m_chosen;
    std::map<std::pair<int, int>, QString> m_templates; // case -> template database
    QString m_dataSetSchema;
};

} // namespace bench
