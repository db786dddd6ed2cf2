#pragma once

#include <memory>
#include <QList>
#include <QString>
#include <utility>

namespace engine {

// How a connection to a server is protected: the TLS settings a server path
// or a trusted entry gives, under libpq's names, each empty when not given.
struct ServerProtection {
    QString sslMode; // disable, allow, prefer, require, verify-ca or verify-full
    // Files, by absolute path: the certificates the server's is checked
    // against, the revocation lists, the client's own certificate and key.
    QString sslRootCert;
    QString sslCrl;
    QString sslCrlDir;
    QString sslCert;
    QString sslKey;

    // The settings a path may carry, in the order it is spelt.
    struct Setting {
        const char* name;
        QString ServerProtection::*value;
        bool isFile;
    };
    static const QList<Setting>& settings();

    // "?sslmode=...&sslrootcert=...", each value escaped as a path spells
    // it; empty when nothing is set.
    QString query() const;
    friend bool operator==(const ServerProtection&, const ServerProtection&) = default;
};

// A schema on a database server and what the path names after it.
struct ServerSchema {
    QString user; // a role named in the path; the secret never is
    QString host; // as libpq takes it: an IPv6 address without its brackets
    int port = 5432;
    QString database;
    QString schema = QStringLiteral("public"); // when the path names none
    ServerProtection protection;               // as the path gives it
    QString fileName;                          // what follows the schema, if anything

    // postgresql://[user@]host:port/database/schema[?sslmode=...]: the folder
    // the schema stands for, in one spelling, without the file name.
    QString folder() const;
};

// What a connection path names: a folder of free tables, a data dictionary
// (a file name ending in ".ADD" in any letter case; a folder "BROOK.ADDISON"
// is a folder), or a schema on a database server,
// postgresql://[user@]host[:port]/database[/schema][?sslmode=...] (also
// postgres://; an IPv6 host in brackets; names percent-decoded; the query
// holds ServerProtection's settings, a '/' in a file's path written %2F),
// read as libpq reads a connection URI (postgres/serverpath.h, which also
// writes it back: ServerSchema::folder, ServerProtection::query). A path is
// parsed once, where it enters the program: the registry stand-in,
// MWDBLIST's "Data Path", --root. The program builds paths by concatenation,
// so "<root>/QuillFenEMC" names the schema QuillFenEMC, also when the root
// carries a query string, and a file name after the schema ("/MWSCD.ADT") is
// kept apart.
class Location {
public:
    enum class Kind { Folder, Dictionary, Server };

    Location() = default; // no path, which a connection refuses
    // Never throws: a server path the program cannot use keeps its refusal
    // for the first step that needs the server (server()).
    static Location parse(const QString& path);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_path.isEmpty(); }
    bool isServer() const { return m_kind == Kind::Server; }
    bool isDictionary() const { return m_kind == Kind::Dictionary; }
    // The path as it was given.
    const QString& path() const { return m_path; }
    // The path as given, each password a server path writes in it (which
    // the program refuses to use) shown as "***": what reports print.
    QString shownPath() const;
    // The folder that holds the tables, in one spelling: a folder tidied
    // ("//" and ".." folded), a dictionary's folder, a server's schema
    // (ServerSchema::folder(); the path as given when it is refused).
    QString folderPath() const;
    // What a server path names. Throws the EngineError that refuses it (a
    // password in it, no host, a bad port, an option the program does not
    // use, no database), whose text never repeats the path: it may carry a
    // secret.
    const ServerSchema& server() const;

    // NAME under this path as the program has always written it: the path,
    // "/", NAME (the master copy, "<root>/QuillFenEMC").
    Location child(const QString& name) const;
    // An entry of this folder: the folder with one trailing separator
    // (NormalizeFolder), then NAME (its dictionary, a relative "Data Path").
    Location entry(const QString& name) const;

private:
    // What a server path was read as, never changed once read: shared by the
    // copies, and none on files, so that a list of many data sets' folders
    // holds little more than their paths.
    struct ServerReading {
        ServerSchema server;
        QString refusal; // why the path cannot be used; empty when it can
        QList<std::pair<qsizetype, qsizetype>> secrets; // each password's (start, length)
    };

    QString m_path;
    Kind m_kind = Kind::Folder;
    std::shared_ptr<const ServerReading> m_reading; // a server path's; none for any other
};

} // namespace engine
