// What a connection path names, parsed once: folders, dictionaries and
// server schemas, the refusals of a server path, the paths the program builds
// by concatenation, and the spellings it prints back.
#include "engine/connection.h"
#include "engine/engineerror.h"
#include "engine/location.h"
#include "engine/servertrust.h"

#include <QtTest>

using namespace engine;

Q_DECLARE_METATYPE(engine::Location::Kind)

class TestLocation : public QObject {
    Q_OBJECT

private slots:
    void kindAndFolder_data();
    void kindAndFolder();
    void serverParts_data();
    void serverParts();
    void refusedWhenUsed_data();
    void refusedWhenUsed();
    void builtByConcatenation_data();
    void builtByConcatenation();
    void unreadableByLibpq_data();
    void unreadableByLibpq();
    void shownPath_data();
    void shownPath();
    void trustedEntry_data();
    void trustedEntry();
};

void TestLocation::kindAndFolder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<engine::Location::Kind>("kind");
    QTest::addColumn<QString>("folder");
    const auto folder = engine::Location::Kind::Folder;
    const auto dictionary = engine::Location::Kind::Dictionary;
    const auto server = engine::Location::Kind::Server;
    QTest::newRow("no path") << "" << folder << "";
    QTest::newRow("folder") << "/data/BROOKSIDE" << folder << "/data/BROOKSIDE";
    QTest::newRow("folder spelt loosely")
        << "/data//SUMMIT/../BROOKSIDE/" << folder << "/data/BROOKSIDE";
    QTest::newRow("dictionary") << "/data/HARBOR/MWDDF.ADD" << dictionary << "/data/HARBOR";
    QTest::newRow("dictionary in lower case")
        << "/data/HARBOR/mwddf.add" << dictionary << "/data/HARBOR";
    QTest::newRow("folder named .ADD...")
        << "/data/BROOK.ADDISON" << folder << "/data/BROOK.ADDISON";
    QTest::newRow("dictionary in such a folder")
        << "/data/BROOK.ADDISON/MWDDF.ADD" << dictionary << "/data/BROOK.ADDISON";
    QTest::newRow("server") << "postgresql://srv/medisoft" << server
                            << "postgresql://srv:5432/medisoft/public";
    QTest::newRow("server, short scheme in capitals")
        << "POSTGRES://srv/medisoft/BROOKSIDE" << server
        << "postgresql://srv:5432/medisoft/BROOKSIDE";
    QTest::newRow("server's MWDDF.ADD is no dictionary")
        << "postgresql://srv/medisoft/HARBOR/MWDDF.ADD" << server
        << "postgresql://srv:5432/medisoft/HARBOR";
    QTest::newRow("no server scheme")
        << "postgresqlx://srv/medisoft" << folder << "postgresqlx:/srv/medisoft";
}

// The path itself is kept as given: the labels, lists and reports show it so.
void TestLocation::kindAndFolder() {
    QFETCH(QString, path);
    QFETCH(engine::Location::Kind, kind);
    QFETCH(QString, folder);
    const engine::Location location = engine::Location::parse(path);
    QCOMPARE(location.kind(), kind);
    QCOMPARE(location.path(), path);
    QCOMPARE(location.isEmpty(), path.isEmpty());
    QCOMPARE(location.isDictionary(), kind == engine::Location::Kind::Dictionary);
    QCOMPARE(location.isServer(), kind == engine::Location::Kind::Server);
    QCOMPARE(location.folderPath(), folder);
    engine::Connection connection;
    connection.setPath(location);
    QCOMPARE(connection.path(), path);
    QCOMPARE(connection.isDictionary(), location.isDictionary());
    QCOMPARE(connection.folder(), folder);
}

void TestLocation::serverParts_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("folder");
    QTest::newRow("host and database") << "postgresql://srv/medisoft"
                                       << ""
                                       << "srv" << 5432 << "medisoft"
                                       << "public"
                                       << ""
                                       << ""
                                       << "postgresql://srv:5432/medisoft/public";
    QTest::newRow("a schema holding @ after a port") << "postgresql://srv:5432/medisoft/front@desk"
                                                     << ""
                                                     << "srv" << 5432 << "medisoft"
                                                     << "front@desk"
                                                     << ""
                                                     << ""
                                                     << "postgresql://srv:5432/medisoft/front@desk";
    QTest::newRow("host in capitals, port, schema")
        << "postgresql://SRV.Example:6543/medisoft/BROOKSIDE"
        << ""
        << "srv.example" << 6543 << "medisoft"
        << "BROOKSIDE"
        << ""
        << ""
        << "postgresql://srv.example:6543/medisoft/BROOKSIDE";
    QTest::newRow("a role") << "postgres://clerk@srv/medisoft/BROOKSIDE"
                            << "clerk"
                            << "srv" << 5432 << "medisoft"
                            << "BROOKSIDE"
                            << ""
                            << ""
                            << "postgresql://clerk@srv:5432/medisoft/BROOKSIDE";
    QTest::newRow("IPv6 host and port") << "postgresql://[::1]:5433/medisoft/BROOKSIDE"
                                        << ""
                                        << "::1" << 5433 << "medisoft"
                                        << "BROOKSIDE"
                                        << ""
                                        << ""
                                        << "postgresql://[::1]:5433/medisoft/BROOKSIDE";
    QTest::newRow("IPv6 host alone") << "postgresql://clerk@[FE80::1]/medisoft"
                                     << "clerk"
                                     << "fe80::1" << 5432 << "medisoft"
                                     << "public"
                                     << ""
                                     << ""
                                     << "postgresql://clerk@[fe80::1]:5432/medisoft/public";
    QTest::newRow("percent-decoded names")
        << "postgresql://o%27brien@srv/main%20office/front%20desk"
        << "o'brien"
        << "srv" << 5432 << "main office"
        << "front desk"
        << ""
        << ""
        << "postgresql://o'brien@srv:5432/main%20office/front%20desk";
    QTest::newRow("decoded separator stays in its name") << "postgresql://srv/medisoft/a%2Fb"
                                                         << ""
                                                         << "srv" << 5432 << "medisoft"
                                                         << "a/b"
                                                         << ""
                                                         << ""
                                                         << "postgresql://srv:5432/medisoft/a%2Fb";
    QTest::newRow("sslmode") << "postgresql://srv/medisoft?sslmode=require"
                             << ""
                             << "srv" << 5432 << "medisoft"
                             << "public"
                             << "require"
                             << ""
                             << "postgresql://srv:5432/medisoft/public?sslmode=require";
    QTest::newRow("root with a query, then the master copy")
        << "postgresql://srv/medisoft?sslmode=verify-full/QuillFenEMC"
        << ""
        << "srv" << 5432 << "medisoft"
        << "QuillFenEMC"
        << "verify-full"
        << ""
        << "postgresql://srv:5432/medisoft/QuillFenEMC?sslmode=verify-full";
    QTest::newRow("TLS files, each / written %2F")
        << "postgresql://srv/medisoft/BROOKSIDE?sslmode=verify-full&sslrootcert=%2Fetc%2Fssl%2Fca."
           "crt&sslcert=%2Fhome%2Fclerk%2Fmy%20cert.crt"
        << ""
        << "srv" << 5432 << "medisoft"
        << "BROOKSIDE"
        << "verify-full"
        << ""
        << "postgresql://srv:5432/medisoft/BROOKSIDE?sslmode=verify-full&sslrootcert=%2Fetc%2Fssl%"
           "2Fca.crt&sslcert=%2Fhome%2Fclerk%2Fmy%20cert.crt";
    QTest::newRow("a table file after the schema")
        << "postgresql://srv:5433/medisoft/QuillFenEMC/MWSCD.ADT"
        << ""
        << "srv" << 5433 << "medisoft"
        << "QuillFenEMC"
        << ""
        << "MWSCD.ADT"
        << "postgresql://srv:5433/medisoft/QuillFenEMC";
    QTest::newRow("a report after the schema")
        << "postgresql://srv/medisoft/BROOKSIDE//UReports/QF1ub04.mre"
        << ""
        << "srv" << 5432 << "medisoft"
        << "BROOKSIDE"
        << ""
        << "UReports/QF1ub04.mre"
        << "postgresql://srv:5432/medisoft/BROOKSIDE";
    // As libpq reads a URI.
    QTest::newRow("an empty port is the default one") << "postgresql://srv:/medisoft"
                                                      << ""
                                                      << "srv" << 5432 << "medisoft"
                                                      << "public"
                                                      << ""
                                                      << ""
                                                      << "postgresql://srv:5432/medisoft/public";
    QTest::newRow("a port with a leading zero") << "postgresql://srv:05433/medisoft"
                                                << ""
                                                << "srv" << 5433 << "medisoft"
                                                << "public"
                                                << ""
                                                << ""
                                                << "postgresql://srv:5433/medisoft/public";
    QTest::newRow("IPv6 spelt out") << "postgresql://[0:0:0:0:0:0:0:1]:5433/medisoft"
                                    << ""
                                    << "::1" << 5433 << "medisoft"
                                    << "public"
                                    << ""
                                    << ""
                                    << "postgresql://[::1]:5433/medisoft/public";
    QTest::newRow("IPv4 in IPv6") << "postgresql://[::FFFF:127.0.0.1]/medisoft"
                                  << ""
                                  << "::ffff:127.0.0.1" << 5432 << "medisoft"
                                  << "public"
                                  << ""
                                  << ""
                                  << "postgresql://[::ffff:127.0.0.1]:5432/medisoft/public";
    QTest::newRow("a percent-encoded host") << "postgresql://S%52V/medisoft"
                                            << ""
                                            << "srv" << 5432 << "medisoft"
                                            << "public"
                                            << ""
                                            << ""
                                            << "postgresql://srv:5432/medisoft/public";
    QTest::newRow("a role holding @ and :, escaped")
        << "postgresql://front%40desk%3A2@srv/medisoft"
        << "front@desk:2"
        << "srv" << 5432 << "medisoft"
        << "public"
        << ""
        << ""
        << "postgresql://front%40desk%3A2@srv:5432/medisoft/public";
    QTest::newRow("an empty role") << "postgresql://@srv/medisoft"
                                   << ""
                                   << "srv" << 5432 << "medisoft"
                                   << "public"
                                   << ""
                                   << ""
                                   << "postgresql://srv:5432/medisoft/public";
    QTest::newRow("every name percent-encoded, a multi-byte one among them")
        << "postgresql://cl%C3%A9rk@srv/m%C3%A9disoft/%E5%8C%97%E5%8C%BA/MW%53CD.ADT"
        << "cl\u00e9rk"
        << "srv" << 5432 << "m\u00e9disoft"
        << "\u5317\u533a"
        << ""
        << "MWSCD.ADT"
        << "postgresql://cl\u00e9rk@srv:5432/m\u00e9disoft/\u5317\u533a";
    QTest::newRow("a setting's name percent-encoded, empty settings around it")
        << "postgresql://srv/medisoft?&sslmod%65=require&"
        << ""
        << "srv" << 5432 << "medisoft"
        << "public"
        << "require"
        << ""
        << "postgresql://srv:5432/medisoft/public?sslmode=require";
    QTest::newRow("a setting twice, the same spelt otherwise")
        << "postgresql://srv/medisoft?sslmode=require/BROOKSIDE?sslmode=requir%65"
        << ""
        << "srv" << 5432 << "medisoft"
        << "BROOKSIDE"
        << "require"
        << ""
        << "postgresql://srv:5432/medisoft/BROOKSIDE?sslmode=require";
}

void TestLocation::serverParts() {
    QFETCH(QString, path);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, database);
    QFETCH(QString, schema);
    QFETCH(QString, sslMode);
    QFETCH(QString, fileName);
    QFETCH(QString, folder);
    const engine::Location location = engine::Location::parse(path);
    QVERIFY(location.isServer());
    const engine::ServerSchema& where = location.server();
    QCOMPARE(where.user, user);
    QCOMPARE(where.host, host);
    QCOMPARE(where.port, port);
    QCOMPARE(where.database, database);
    QCOMPARE(where.schema, schema);
    QCOMPARE(where.protection.sslMode, sslMode);
    QCOMPARE(where.fileName, fileName);
    QCOMPARE(where.folder(), folder);
    QCOMPARE(location.folderPath(), folder);
    // The folder's spelling names the same schema again.
    const engine::ServerSchema again = engine::Location::parse(folder).server();
    QCOMPARE(std::tuple(again.user, again.host, again.port, again.database, again.schema,
                        again.protection.sslMode),
             std::tuple(user, host, port, database, schema, sslMode));
    QVERIFY(again.protection == where.protection);
}

void TestLocation::refusedWhenUsed_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    const QString password =
        QStringLiteral("A server path must not carry a password; the login comes from the "
                       "settings or the login dialog.");
    QTest::newRow("password in the user part")
        << "postgresql://clerk:kelpmint@srv/medisoft" << password;
    QTest::newRow("empty password") << "postgresql://clerk:@srv/medisoft" << password;
    QTest::newRow("password before a bad port")
        << "postgresql://clerk:kelpmint@srv:x/medisoft" << password;
    QTest::newRow("password option") << "postgresql://srv/medisoft?password=kelpmint" << password;
    QTest::newRow("password option in capitals")
        << "postgresql://srv/medisoft?sslmode=require&PASSWORD=kelpmint" << password;
    QTest::newRow("no host") << "postgresql:///medisoft"
                             << "The server path names no host.";
    QTest::newRow("a port, no host") << "postgresql://clerk@:5432/medisoft"
                                     << "The server path names no host.";
    QTest::newRow("host that is none") << "postgresql://front desk/medisoft"
                                       << "The server path has no valid host: front desk";
    QTest::newRow("IPv6 host that is none") << "postgresql://[::g]:5432/medisoft"
                                            << "The server path has no valid host: [::g]:5432";
    QTest::newRow("port 0") << "postgresql://srv:0/medisoft"
                            << "The server path has no valid port: srv:0";
    QTest::newRow("port too high") << "postgresql://clerk@SRV:65536/medisoft"
                                   << "The server path has no valid port: SRV:65536";
    QTest::newRow("port not a number") << "postgresql://srv:pg/medisoft"
                                       << "The server path has no valid port: srv:pg";
    QTest::newRow("IPv6 port too high") << "postgresql://[::1]:99999/medisoft"
                                        << "The server path has no valid port: [::1]:99999";
    QTest::newRow("unknown option")
        << "postgresql://srv/medisoft?application_name=x"
        << "The server path has an option the program does not use: application_name";
    const QString notAbsolute =
        QStringLiteral("The server path's %1 is not an absolute file path (write each / in it as "
                       "%2F).");
    QTest::newRow("a file's / not written %2F")
        << "postgresql://srv/medisoft?sslrootcert=/ca.crt" << notAbsolute.arg(u"sslrootcert");
    QTest::newRow("a relative file") << "postgresql://srv/medisoft?sslmode=require&sslcert=me.crt"
                                     << notAbsolute.arg(u"sslcert");
    QTest::newRow("an sslmode libpq does not have")
        << "postgresql://srv/medisoft?sslmode=strong"
        << "The server path has an sslmode the program does not know.";
    QTest::newRow("sslmode twice, differently")
        << "postgresql://srv/medisoft?sslmode=verify-full/BROOKSIDE?sslmode=disable"
        << "The server path sets sslmode twice.";
    QTest::newRow("no database") << "postgresql://srv"
                                 << "The server path names no database.";
    QTest::newRow("no database, a query") << "postgresql://srv/?sslmode=require"
                                          << "The server path names no database.";
    // What libpq reads otherwise than the program did, or not at all.
    QTest::newRow("a password holding @")
        << "postgresql://clerk:kelp@mint@srv/medisoft" << password;
    QTest::newRow("a password holding /")
        << "postgresql://clerk:kelp/mint@srv/medisoft" << password;
    QTest::newRow("password option percent-encoded")
        << "postgresql://srv/medisoft?pass%77ord=kelpmint" << password;
    QTest::newRow("a role holding an unescaped @") << "postgresql://front@desk@srv/medisoft"
                                                   << "The server path has no valid host: "
                                                      "desk@srv";
    QTest::newRow("a list of hosts") << "postgresql://srv,other:5433/medisoft"
                                     << "The server path has no valid host: srv,other:5433";
    QTest::newRow("a list of hosts, no port") << "postgresql://srv,other/medisoft"
                                              << "The server path has no valid host: srv,other";
    QTest::newRow("IPv6 without brackets") << "postgresql://::1/medisoft"
                                           << "The server path has no valid port: ::1";
    QTest::newRow("IPv6 bracket not closed") << "postgresql://[::1/medisoft"
                                             << "The server path has no valid host: [::1";
    QTest::newRow("text after the IPv6 brackets") << "postgresql://[::1]x/medisoft"
                                                  << "The server path has no valid host: [::1]x";
    QTest::newRow("empty IPv6 brackets") << "postgresql://[]:5432/medisoft"
                                         << "The server path has no valid host: []:5432";
    QTest::newRow("an escaped % in the host") << "postgresql://srv%2541/medisoft"
                                              << "The server path has no valid host: srv%2541";
    QTest::newRow("an option that moves the connection")
        << "postgresql://srv/medisoft?host=elsewhere"
        << "The server path has an option the program does not use: host";
    QTest::newRow("libpq's other name for sslmode")
        << "postgresql://srv/medisoft?ssl=true"
        << "The server path has an option the program does not use: ssl";
    QTest::newRow("a NUL") << QStringLiteral("postgresql://srv/medisoft") + QChar(0) +
                                  QStringLiteral("/BROOKSIDE")
                           << "The server path holds a NUL character.";
}

// Parsing never throws; the refusal comes where the server is first needed
// (a connect among them, before anything is sent), and never repeats the path.
void TestLocation::refusedWhenUsed() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    const engine::Location location = engine::Location::parse(path);
    QVERIFY(location.isServer());
    QCOMPARE(location.path(), path);
    QCOMPARE(location.folderPath(), path);
    try {
        location.server();
        QFAIL("a refused path was used");
    } catch (const engine::EngineError& error) {
        QCOMPARE(error.text(), message);
    }
    engine::Connection connection;
    connection.setPath(location);
    try {
        connection.connect();
        QFAIL("a refused path was connected");
    } catch (const engine::EngineError& error) {
        QCOMPARE(error.text(), message);
        QVERIFY(!error.text().contains(QLatin1String("kelpmint")));
    }
    QVERIFY(!connection.isConnected());
}

void TestLocation::builtByConcatenation_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("entry"); // entry(), else child()
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::newRow("master copy") << "/data" << false << "QuillFenEMC"
                                 << "/data/QuillFenEMC"
                                 << "/data/QuillFenEMC";
    QTest::newRow("master copy, root with a separator") << "/data/" << false << "QuillFenEMC"
                                                        << "/data//QuillFenEMC"
                                                        << "/data/QuillFenEMC";
    QTest::newRow("master copy on a server")
        << "postgresql://srv/medisoft" << false << "QuillFenEMC"
        << "postgresql://srv/medisoft/QuillFenEMC"
        << "postgresql://srv:5432/medisoft/QuillFenEMC";
    QTest::newRow("master copy, root with a query")
        << "postgresql://[::1]:5433/medisoft?sslmode=disable" << false << "QuillFenEMC"
        << "postgresql://[::1]:5433/medisoft?sslmode=disable/QuillFenEMC"
        << "postgresql://[::1]:5433/medisoft/QuillFenEMC?sslmode=disable";
    QTest::newRow("dictionary") << "/data/HARBOR" << true << "MWDDF.ADD"
                                << "/data/HARBOR/MWDDF.ADD"
                                << "/data/HARBOR";
    QTest::newRow("dictionary, folder with a separator") << "/data/HARBOR/" << true << "MWDDF.ADD"
                                                         << "/data/HARBOR/MWDDF.ADD"
                                                         << "/data/HARBOR";
    QTest::newRow("relative data path") << "/data" << true << "BROOKSIDE"
                                        << "/data/BROOKSIDE"
                                        << "/data/BROOKSIDE";
    QTest::newRow("relative data path on a server")
        << "postgresql://srv/medisoft" << true << "BROOKSIDE"
        << "postgresql://srv/medisoft/BROOKSIDE"
        << "postgresql://srv:5432/medisoft/BROOKSIDE";
}

void TestLocation::builtByConcatenation() {
    QFETCH(QString, base);
    QFETCH(bool, entry);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, folder);
    const engine::Location root = engine::Location::parse(base);
    const engine::Location built = entry ? root.entry(name) : root.child(name);
    QCOMPARE(built.path(), path);
    QCOMPARE(built.folderPath(), folder);
    QCOMPARE(built.isDictionary(), name.endsWith(QLatin1String(".ADD")));
}

void TestLocation::unreadableByLibpq_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("an escape that is none") << "postgresql://srv/main%zzoffice";
    QTest::newRow("an escape that is none, in the schema") << "postgresql://srv/medisoft/a%2";
    QTest::newRow("an escaped NUL") << "postgresql://srv/medisoft%00";
    QTest::newRow("an escape that is none, in the role") << "postgresql://cl%zzerk@srv/medisoft";
    QTest::newRow("an escape that is none, in a setting")
        << "postgresql://srv/medisoft?sslrootcert=%2Fca%zz";
    QTest::newRow("a setting without a value") << "postgresql://srv/medisoft?sslmode";
    QTest::newRow("a setting with two values") << "postgresql://srv/medisoft?sslmode=require=yes";
}

// A path libpq cannot read as a URI is refused with libpq's reason (in
// libpq's words, which its translations may change), never a guess.
void TestLocation::unreadableByLibpq() {
    QFETCH(QString, path);
    const engine::Location location = engine::Location::parse(path);
    QVERIFY(location.isServer());
    try {
        location.server();
        QFAIL("an unreadable path was used");
    } catch (const engine::EngineError& error) {
        const QString lead = QStringLiteral("libpq cannot read the server path: ");
        QVERIFY2(error.text().startsWith(lead) && error.text().size() > lead.size(),
                 qPrintable(error.text()));
    }
}

void TestLocation::shownPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a folder") << "/data/clerk:kelpmint@srv"
                              << "/data/clerk:kelpmint@srv";
    QTest::newRow("no password, spelt as given")
        << "POSTGRES://Clerk@SRV:5433/medisoft?sslmode=require/BROOKSIDE"
        << "POSTGRES://Clerk@SRV:5433/medisoft?sslmode=require/BROOKSIDE";
    QTest::newRow("IPv6 and a role") << "postgresql://clerk@[::1]:5433/medisoft"
                                     << "postgresql://clerk@[::1]:5433/medisoft";
    QTest::newRow("a password") << "postgresql://clerk:kelpmint@srv/medisoft"
                                << "postgresql://clerk:***@srv/medisoft";
    QTest::newRow("a password holding /") << "postgresql://clerk:kelp/mint@srv/medisoft"
                                          << "postgresql://clerk:***@srv/medisoft";
    QTest::newRow("an empty password") << "postgresql://clerk:@srv/medisoft"
                                       << "postgresql://clerk:***@srv/medisoft";
    QTest::newRow("a password holding @ and :") << "postgresql://clerk:kelp@mi:nt@srv:5433/medisoft"
                                                << "postgresql://clerk:***@srv:5433/medisoft";
    QTest::newRow("a password, a bad port") << "postgresql://clerk:kelpmint@srv:x/medisoft"
                                            << "postgresql://clerk:***@srv:x/medisoft";
    QTest::newRow("a password option") << "postgresql://srv/medisoft?sslmode=require&"
                                          "PASSWORD=kelpmint&sslcert=%2Fme.crt"
                                       << "postgresql://srv/medisoft?sslmode=require&"
                                          "PASSWORD=***&sslcert=%2Fme.crt";
    QTest::newRow("a password option percent-encoded")
        << "postgresql://srv/medisoft?pass%77ord=kelpmint"
        << "postgresql://srv/medisoft?pass%77ord=***";
    QTest::newRow("all of them, the schema after")
        << "postgresql://clerk:kelpmint@srv/medisoft?password=kelpmint/BROOKSIDE?password="
           "kelpmint&sslmode=require/MWSCD.ADT"
        << "postgresql://clerk:***@srv/medisoft?password=***/BROOKSIDE?password=***&"
           "sslmode=require/MWSCD.ADT";
    QTest::newRow("a password in a path libpq cannot read")
        << "postgresql://clerk:kelpmint@srv/main%zzoffice"
        << "postgresql://clerk:***@srv/main%zzoffice";
    QTest::newRow("a password in a path with a NUL")
        << QStringLiteral("postgresql://clerk:kelpmint@srv/") + QChar(0)
        << QStringLiteral("postgresql://clerk:***@srv/") + QChar(0);
}

// What reports print of a path: as given, each password the parser found
// shown as "***".
void TestLocation::shownPath() {
    QFETCH(QString, path);
    QFETCH(QString, shown);
    const engine::Location location = engine::Location::parse(path);
    QCOMPARE(location.shownPath(), shown);
    QCOMPARE(location.path(), path);
    if (location.isServer())
        QVERIFY(!location.shownPath().contains(QLatin1String("mint")));
}

void TestLocation::trustedEntry_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("address"); // empty when the entry trusts nothing
    QTest::addColumn<QString>("query");
    QTest::newRow("a host") << "DB.Example.org"
                            << "db.example.org:5432"
                            << "";
    QTest::newRow("a host and port") << "127.0.0.1:5433"
                                     << "127.0.0.1:5433"
                                     << "";
    QTest::newRow("IPv6 in brackets") << "[::1]:5433"
                                      << "[::1]:5433"
                                      << "";
    QTest::newRow("IPv6 bare") << "0:0:0:0:0:0:0:1"
                               << "[::1]:5432"
                               << "";
    QTest::newRow("a file's / as it is")
        << "db.example.org?sslmode=verify-full&sslrootcert=/etc/ssl/practice ca.crt"
        << "db.example.org:5432"
        << "?sslmode=verify-full&sslrootcert=%2Fetc%2Fssl%2Fpractice%20ca.crt";
    QTest::newRow("a file percent-encoded") << "[::1]?sslcrl=%2Fetc%2Fssl%2Frevoked%2C2.crl"
                                            << "[::1]:5432"
                                            << "?sslcrl=%2Fetc%2Fssl%2Frevoked,2.crl";
    QTest::newRow("a role") << "clerk@127.0.0.1"
                            << ""
                            << "";
    QTest::newRow("a path") << "127.0.0.1/medisoft"
                            << ""
                            << "";
    QTest::newRow("an escape in the host") << "127.0.0.%31"
                                           << ""
                                           << "";
    QTest::newRow("a bad port") << "127.0.0.1:0"
                                << ""
                                << "";
    QTest::newRow("a list of hosts") << "127.0.0.1,10.0.0.9"
                                     << ""
                                     << "";
    QTest::newRow("a password") << "127.0.0.1?password=kelpmint"
                                << ""
                                << "";
    QTest::newRow("an option the program does not use") << "127.0.0.1?application_name=x"
                                                        << ""
                                                        << "";
    QTest::newRow("a relative file") << "127.0.0.1?sslrootcert=ca.crt"
                                     << ""
                                     << "";
    QTest::newRow("a setting twice") << "127.0.0.1?sslmode=require&sslmode=disable"
                                     << ""
                                     << "";
    QTest::newRow("an escape that is none") << "127.0.0.1?sslrootcert=/etc/100%.crt"
                                            << ""
                                            << "";
}

// An entry of TrustedServers is read as a path's server is, so that both
// spell a host the same way; a file's '/' may stay as it is there.
void TestLocation::trustedEntry() {
    QFETCH(QString, entry);
    QFETCH(QString, address);
    QFETCH(QString, query);
    const std::optional<engine::TrustedServer> trusted = engine::parseTrustedServer(entry);
    QCOMPARE(trusted ? trusted->address.text() : QString(), address);
    if (trusted)
        QCOMPARE(trusted->protection.query(), query);
}

QTEST_MAIN(TestLocation)
#include "test_location.moc"
