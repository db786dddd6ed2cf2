/*
 * Runs a private PostgreSQL server for the tests in a temporary folder. The constructor creates
 * the data folder with initdb, writes the settings, starts the server and then makes the role and
 * its database. Later work goes through runServerTool() for the server's own programs and
 * adminSql() for SQL sent with psql, and both report failure by an exception from fail(). The
 * connection and statement counts rest on settings the constructor writes: the server's log and
 * pg_stat_statements. testCluster() starts one cluster on first use and shares it until the
 * application ends.
 */
#include "tests/support/pgcluster.h"

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& what) {
    throw std::runtime_error(("Test cluster: " + what).toStdString());
}

// Debian keeps the server's programs out of PATH, one folder per version.
QString serverBinFolder() {
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted as numbers, since as text "9" would come after "16". A folder name that is no number
    // counts as 0 and so is tried last.
    std::sort(found.begin(), found.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const QString bin = versions.filePath(*it + QStringLiteral("/bin"));
        // A version folder can exist without the server's programs; the search then goes on to the
        // next older one.
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    fail(QStringLiteral("no PostgreSQL server under /usr/lib/postgresql (apt-get install "
                        "postgresql)"));
}

} // namespace

// The address leaves the port at 0, which asks the system to choose a free one, and getsockname()
// reads back the choice. Closing the socket gives the port up again so that the server can bind
// it.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Closed before the check below, because fail() throws and would leave the descriptor open.
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        fail(QStringLiteral("no free port on 127.0.0.1"));
    return ntohs(address.sin_port);
}

namespace {

// Two 64-bit numbers in base 36 give at most 26 digits and lower-case letters, so the text needs
// no escaping in the password file or the environment.
QString randomSecret() {
    return QString::number(QRandomGenerator::global()->generate64(), 36) +
           QString::number(QRandomGenerator::global()->generate64(), 36);
}

// Doubling the quotes keeps the text one SQL literal: O'Neil becomes 'O''Neil'.
QString quoteLiteral(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// Besides allowing special characters, the quotes keep the name's case; PostgreSQL folds an
// unquoted name to lower case.
QString quoteName(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Replaces the file unless APPEND is set. The file is closed on return, so the program started
// next reads the whole text.
void writeFile(const QString& path, const QByteArray& text, bool append = false) {
    QFile file(path);
    if (!file.open(append ? QIODevice::Append : QIODevice::WriteOnly) || file.write(text) < 0)
        fail(QStringLiteral("cannot write ") + path);
}

} // namespace

PgCluster::PgCluster(const engine::Login& role, const QString& database)
    : m_bin(serverBinFolder()), m_adminSecret(randomSecret()), m_database(database) {
    if (!m_dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    // initdb refuses to run as root: the folder is handed to postgres.
    if (::geteuid() == 0) {
        QProcess::execute(QStringLiteral("chown"),
                          {QStringLiteral("postgres:postgres"), m_dir.path()});
    }
    // A folder of its own below the temporary one, because initdb wants its target empty or
    // absent, and the password file and the log lie beside it.
    m_data = m_dir.filePath(QStringLiteral("data"));
    const QString secretFile = m_dir.filePath(QStringLiteral("admin.pw"));
    writeFile(secretFile, m_adminSecret.toUtf8());
    if (::geteuid() == 0)
        QProcess::execute(QStringLiteral("chown"),
                          {QStringLiteral("postgres:postgres"), secretFile});
    // The password travels in a file, not on the command line. The C locale sorts text by bytes,
    // so the order of results does not depend on the machine's language settings.
    runServerTool(QStringLiteral("initdb"),
                  {QStringLiteral("-D"), m_data, QStringLiteral("-U"),
                   QStringLiteral("cluster_admin"), QStringLiteral("--pwfile=") + secretFile,
                   QStringLiteral("--auth=scram-sha-256"), QStringLiteral("-E"),
                   QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                   QStringLiteral("--no-sync")});
    // initdb has stored the password by now, and adminSql() takes it from m_adminSecret.
    QFile::remove(secretFile);

    m_port = freeLoopbackPort();
    // Only what the tests need; durability against a power cut is not tested
    // here, a killed program or backend is (and needs no fsync).
    writeFile(m_data + QStringLiteral("/postgresql.conf"),
              QStringLiteral("\nlisten_addresses = '127.0.0.1, ::1'\nport = %1\n"
                             "unix_socket_directories = '%2'\n"
                             "password_encryption = 'scram-sha-256'\n"
                             "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
                             "max_connections = 40\nshared_buffers = 16MB\n"
                             // The tests count the statements a copy sends.
                             "shared_preload_libraries = 'pg_stat_statements'\n"
                             // And the connections it opens.
                             "log_connections = on\n")
                  .arg(m_port)
                  .arg(m_dir.path())
                  .toUtf8(),
              true);
    // Written without append, so these lines replace the rules initdb made. Local, IPv4 and IPv6
    // connections all need a password, cluster_admin's included.
    writeFile(m_data + QStringLiteral("/pg_hba.conf"),
              "local all all scram-sha-256\nhost all all 127.0.0.1/32 scram-sha-256\n"
              "host all all ::1/128 scram-sha-256\n");
    // With -w, pg_ctl returns once the server accepts connections, or fails after 60 seconds, so
    // the SQL below can follow at once.
    runServerTool(QStringLiteral("pg_ctl"),
                  {QStringLiteral("-D"), m_data, QStringLiteral("-l"),
                   m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                   QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")});
    // Set only after a successful start, so stop() has a server to stop. The watcher started next
    // polls once a second with kill -0, which sends no signal and just tests whether the process
    // exists. It also wakes after a normal exit; its stop command then finds no server, and the
    // output is discarded.
    m_running = true;
    // A test program that dies (a crash, a timeout's kill) cannot stop its
    // cluster: a watcher does, once the program is gone.
    const QString stopCommand =
        QStringLiteral("%1%2/pg_ctl -D '%3' -m immediate -w stop")
            .arg(::geteuid() == 0 ? QStringLiteral("runuser -u postgres -- ") : QString(), m_bin,
                 m_data);
    // In a session of its own, so that a kill of the program's group spares it.
    QProcess::startDetached(
        QStringLiteral("setsid"),
        {QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; %2 >/dev/null 2>&1; "
                        "rm -rf '%3'")
             .arg(QCoreApplication::applicationPid())
             .arg(stopCommand, m_dir.path())});
    // A constructor that throws does not get its destructor run, so the server has to be stopped
    // here before the exception goes on.
    try {
        // Sent to the "postgres" database, which initdb creates; the cluster's own database,
        // adminSql()'s default, does not exist yet.
        adminSql(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2")
                     .arg(quoteName(role.userName), quoteLiteral(role.secret)),
                 QStringLiteral("postgres"));
        adminSql(QStringLiteral("CREATE DATABASE %1 OWNER %2")
                     .arg(quoteName(database), quoteName(role.userName)),
                 QStringLiteral("postgres"));
        // Kept for createDatabase(), which makes this role the owner, and for countLogLines(),
        // which looks for its name.
        m_role = role.userName;
    } catch (...) {
        stop();
        throw;
    }
}

PgCluster::~PgCluster() {
    stop();
}

// The URL carries no user or password; whoever connects has to supply the login.
QString PgCluster::url() const {
    return QStringLiteral("postgresql://127.0.0.1:%1/%2").arg(m_port).arg(m_database);
}

// The brackets part the address's colons from the one before the port. It is reachable because
// both listen_addresses and pg_hba.conf name ::1.
QString PgCluster::ipv6Url(const QString& database) const {
    return QStringLiteral("postgresql://[::1]:%1/%2")
        .arg(m_port)
        .arg(database.isEmpty() ? m_database : database);
}

int PgCluster::programConnections(const QString& database) const {
    return countLogLines(database, {});
}

// PostgreSQL writes this text right after the application name, so these connections are a part of
// those programConnections() counts.
int PgCluster::programTlsConnections(const QString& database) const {
    return countLogLines(database, " SSL enabled");
}

// Counts from the server's start and is never reset, so a test compares the numbers before and
// after. The database name is followed directly by " application_name", which keeps estate_1 from
// matching estate_10.
int PgCluster::countLogLines(const QString& database, const QByteArray& also) const {
    QFile log(m_dir.filePath(QStringLiteral("server.log")));
    if (!log.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read the server's log"));
    // A backend logs its connection before it answers the client.
    const QByteArray opened = "connection authorized: user=" + m_role.toUtf8() +
                              " database=" + database.toUtf8() +
                              " application_name=copy-custom-data" + also;
    int count = 0;
    while (!log.atEnd())
        count += log.readLine().contains(opened) ? 1 : 0;
    return count;
}

// Makes an authority, then a key and request for the server, then a certificate signed by that
// authority, and switches the running server over. The returned path is the authority's
// certificate, which a client needs to verify the server.
QString PgCluster::enableTls() {
    const QString ca = m_dir.filePath(QStringLiteral("ca.crt"));
    const QString caKey = m_dir.filePath(QStringLiteral("ca.key"));
    const QString certificate = m_dir.filePath(QStringLiteral("server.crt"));
    const QString key = m_dir.filePath(QStringLiteral("server.key"));
    const QString request = m_dir.filePath(QStringLiteral("server.csr"));
    const QString names = m_dir.filePath(QStringLiteral("server.ext"));
    // A client that verifies the host compares it with these names: the addresses used by url()
    // and ipv6Url(), and localhost.
    writeFile(names, "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n");
    // The keys stay unencrypted (-nodes), since nobody is there to type a passphrase when the
    // server loads its own.
    const QStringList ecKey{
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order matters: the last step reads the authority's files from the first and the request
    // from the second.
    const QList<QStringList> steps{
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
            QStringList{
                QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), ca,
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=copy-custom-data test authority"), QStringLiteral("-addext"),
                QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ecKey +
            QStringList{QStringLiteral("-keyout"), key, QStringLiteral("-out"), request,
                        QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                    QStringLiteral("-CA"), ca, QStringLiteral("-CAkey"), caKey,
                    QStringLiteral("-set_serial"), QStringLiteral("1"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-out"), certificate,
                    QStringLiteral("-extfile"), names},
    };
    for (const QStringList& step : steps) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), step);
        // waitForFinished() is also false when openssl could not be started or ran over 60
        // seconds. The exit code means something only after a normal exit, so the status is tested
        // first.
        if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0)
            fail(QStringLiteral("openssl failed: ") +
                 QString::fromLocal8Bit(openssl.readAllStandardError()));
    }
    // The server reads its key only when it is the server's alone.
    QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (::geteuid() == 0)
        QProcess::execute(QStringLiteral("chown"),
                          {QStringLiteral("postgres:postgres"), key, certificate});
    // Appended because the last entry for a setting wins in postgresql.conf, which leaves the
    // constructor's lines in force.
    writeFile(m_data + QStringLiteral("/postgresql.conf"),
              QStringLiteral("\nssl = on\nssl_cert_file = '%1'\nssl_key_file = '%2'\n")
                  .arg(certificate, key)
                  .toUtf8(),
              true);
    runServerTool(QStringLiteral("pg_ctl"),
                  {QStringLiteral("-D"), m_data, QStringLiteral("reload")});
    // The server takes the settings in its own time: until a connection of
    // psql's (sslmode prefer) comes over TLS.
    for (int tries = 0;; ++tries) {
        // Each try starts a new psql and so a new connection, which is needed because an open
        // connection would not change to TLS. psql prints a true boolean as "t".
        if (adminSql(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")) ==
            u"t")
            return ca;
        // Gives up after 101 tries with 100 pauses of 50 ms between them: five seconds, plus the
        // time psql takes.
        if (tries == 100)
            fail(QStringLiteral("TLS did not come on: see ") +
                 m_dir.filePath(QStringLiteral("server.log")));
        QThread::msleep(50);
    }
}

// Counts the connections open at this moment, whereas programConnections() also includes those
// closed since.
int PgCluster::openProgramConnections(const QString& database) const {
    return adminSql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = %1 AND "
                                   "application_name = 'copy-custom-data'")
                        .arg(quoteLiteral(database)))
        .toInt();
}

// The extension is made in the cluster's own database, but its counters cover the whole server, so
// a reset clears those of other databases too.
void PgCluster::resetStatementCounts() const {
    adminSql(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_stat_statements"));
    adminSql(QStringLiteral("SELECT pg_stat_statements_reset()"));
}

// PATTERN is a LIKE pattern, so % and _ are wildcards. Constants in ordinary queries are stored as
// $1, $2 and so on, so it should not name their values. With no match the sum is NULL, which
// coalesce turns into 0.
int PgCluster::statementCalls(const QString& database, const QString& pattern) const {
    return adminSql(QStringLiteral("SELECT coalesce(sum(s.calls), 0) FROM pg_stat_statements s "
                                   "JOIN pg_database d ON d.oid = s.dbid "
                                   "WHERE d.datname = %1 AND s.query LIKE %2")
                        .arg(quoteLiteral(database), quoteLiteral(pattern)))
        .toInt();
}

QString PgCluster::runServerTool(const QString& tool, const QStringList& arguments) const {
    QString program = m_bin + u'/' + tool;
    QStringList args = arguments;
    // PostgreSQL's server programs refuse to run as root, so the call becomes "runuser -u postgres
    // -- <bin>/initdb ..." with the arguments unchanged behind it.
    if (::geteuid() == 0) {
        args.prepend(program);
        args = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} +
               args;
        program = QStringLiteral("runuser");
    }
    QProcess process;
    // The postgres user may have no access to the folder the tests were started in; the cluster's
    // folder belongs to it.
    process.setWorkingDirectory(m_dir.path());
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        fail(tool + QStringLiteral(" failed: ") +
             QString::fromLocal8Bit(process.readAllStandardError() +
                                    process.readAllStandardOutput()));
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString PgCluster::adminSql(const QString& sql, const QString& database) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // psql reads the password from here and does not prompt. The rest of the environment is kept.
    environment.insert(QStringLiteral("PGPASSWORD"), m_adminSecret);
    process.setProcessEnvironment(environment);
    // -X skips the user's psqlrc, and -q, -A and -t leave bare values in the output. Statements in
    // one -c string share a transaction, which CREATE DATABASE does not allow, so it has to be
    // sent alone.
    process.start(m_bin + QStringLiteral("/psql"),
                  {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                   QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                   QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                   QString::number(m_port), QStringLiteral("-U"), QStringLiteral("cluster_admin"),
                   QStringLiteral("-d"), database.isEmpty() ? m_database : database,
                   QStringLiteral("-c"), sql});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        fail(QStringLiteral("psql failed: ") +
             QString::fromLocal8Bit(process.readAllStandardError()));
    // Without psql's final newline the callers can compare the text or turn it into a number
    // directly.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Throws if the database exists already. NAME is quoted for SQL but goes into the URL as it is, so
// it should hold plain characters, as estate_1 does.
QString PgCluster::createDatabase(const QString& name) const {
    adminSql(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(quoteName(name), quoteName(m_role)),
             QStringLiteral("postgres"));
    return QStringLiteral("postgresql://127.0.0.1:%1/%2").arg(m_port).arg(name);
}

void PgCluster::stop() {
    if (!m_running)
        return;
    // Cleared before the attempt, so a second call does nothing, even after a stop that failed.
    m_running = false;
    // The destructor calls this, and an exception leaving a destructor would end the program. The
    // immediate mode waits for neither clients nor a checkpoint, which is enough for data about to
    // be deleted.
    try {
        runServerTool(QStringLiteral("pg_ctl"),
                      {QStringLiteral("-D"), m_data, QStringLiteral("-m"),
                       QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    } catch (const std::exception&) {
        // The folder goes regardless; a server left running loses its data folder.
    }
}

namespace {
std::unique_ptr<PgCluster> sharedCluster;
void stopSharedCluster() {
    sharedCluster.reset();
}
} // namespace

// Needs a running QCoreApplication, whose process ID the watcher follows and whose destructor runs
// the post routine. If the constructor throws, the pointer stays empty and the next call tries
// again.
PgCluster& testCluster() {
    if (!sharedCluster) {
        sharedCluster = std::make_unique<PgCluster>(engine::practiceLogin());
        // Stopped while the application's processes can still be run.
        qAddPostRoutine(&stopSharedCluster);
    }
    return *sharedCluster;
}
