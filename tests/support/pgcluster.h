#pragma once

#include "engine/login.h"

#include <QString>
#include <QTemporaryDir>

// A throwaway PostgreSQL cluster for one test program: initdb in a temporary
// folder (as the postgres user when run as root), its Unix socket in that
// folder, listening on a free port of the loopback addresses only (127.0.0.1
// and ::1), every login by SCRAM and logged. It
// holds one database owned by a password-protected role; stop() (or the
// destructor) stops it, and the folder goes with it. Nothing outside the
// folder is changed and no system service is started.
class PgCluster {
public:
    // Starts the cluster with a role of that login; throws std::runtime_error
    // saying what failed.
    explicit PgCluster(const engine::Login& role,
                       const QString& database = QStringLiteral("medisoft"));
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // postgresql://127.0.0.1:PORT/DATABASE, without a login.
    QString url() const;
    // postgresql://[::1]:PORT/DATABASE (the cluster's own database when none is named).
    QString ipv6Url(const QString& database = {}) const;
    // How many connections the program (application_name copy-custom-data)
    // has opened to the database so far, by the server's log.
    int programConnections(const QString& database) const;
    // How many of those came over TLS.
    int programTlsConnections(const QString& database) const;
    // Turns TLS on (plain connections stay allowed), with a server
    // certificate for 127.0.0.1, ::1 and localhost signed by an authority
    // made for it; the authority's certificate file. Needs openssl.
    QString enableTls();
    // How many of the program's connections to the database are open now,
    // whatever their role.
    int openProgramConnections(const QString& database) const;
    // The statements the server runs, counted (pg_stat_statements): the
    // counts set to zero, and how often statements in the database whose
    // text, as the server records it (constants as $n), is LIKE the pattern
    // ran since.
    void resetStatementCounts() const;
    int statementCalls(const QString& database, const QString& pattern) const;
    int port() const { return m_port; }
    // Runs SQL as the cluster's administrator; returns psql's output
    // (unaligned, tuples only). Throws when psql fails.
    QString adminSql(const QString& sql, const QString& database = {}) const;
    // A new, empty database owned by the role; its url.
    QString createDatabase(const QString& name) const;
    void stop();

private:
    int countLogLines(const QString& database, const QByteArray& also) const;
    // Runs one of the server's programs, as the postgres user when root.
    QString runServerTool(const QString& tool, const QStringList& arguments) const;

    QTemporaryDir m_dir;
    QString m_bin;
    QString m_data;
    QString m_adminSecret;
    QString m_database;
    QString m_role;
    int m_port = 0;
    bool m_running = false;
};

// A port the kernel hands out as free on the loopback address 127.0.0.1,
// where nothing listens until someone takes it. Throws std::runtime_error.
int freeLoopbackPort();

// The one cluster of this test program, its role the practice login of the
// settings: started on first use, stopped as the application ends.
PgCluster& testCluster();
