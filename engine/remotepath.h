#pragma once

#include <optional>
#include <QString>

namespace practice {

// A connection path served by a database server:
// postgresql://host[:port]/database[/schema][?sslmode=...]. The schema
// stands for a folder (public when none is given), its tables for the table
// files. The program builds paths by concatenation, so "<root>/QuillFenEMC"
// names the schema QuillFenEMC, also when the root carries a query string,
// and a file name after the schema ("/MWSCD.ADT") is kept apart.
struct RemotePath {
    QString user; // a role named in the path; the secret never is
    QString host;
    int port = 5432;
    QString database;
    QString schema;
    QString sslMode;  // empty: libpq's default
    QString fileName; // what follows the schema, if anything

    // The path without its file name, in one spelling: the folder it stands for.
    QString folder() const;
};

bool isRemotePath(const QString& path);
// Throws an EngineError for a path that is not one the program can use: a
// password in it, no database, a query it does not know.
RemotePath parseRemotePath(const QString& path);

// Whether a table or index file, a dictionary or a report of the product
// exists at PATH: a file on disk, or on a server the table it stands for.
// A server has no dictionary file and no UReports folder.
bool engineFileExists(const QString& path);

} // namespace practice
