#pragma once

#include <optional>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace backup {

// What a backup holds and where it was taken: manifest.json in a backup
// folder of files, the rows of the manifest table in a backup schema on a
// server. Read from a backup it is data from anywhere: a field the file
// lacks, or holds as something else, is empty.
//
// A manifest is written only once what it names is on the disk, whole, and
// replaced in one step as the backup comes to hold more; every version is
// complete for what it names, and says so.
struct BackupManifest {
    // The format every backup of this program is written in, its table
    // digests part by part (see engine::TableDigest); the one the first
    // version wrote, without digests; the one between, with a table's
    // digest in one piece, which this version does not compare; and the
    // names the manifest is stored under.
    static inline const QString ownFormat = QStringLiteral("copy-custom-data-backup 3");
    static inline const QString firstFormat = QStringLiteral("copy-custom-data-backup 1");
    static inline const QString secondFormat = QStringLiteral("copy-custom-data-backup 2");
    static inline const QString fileName = QStringLiteral("manifest.json");
    static inline const QString tableName = QStringLiteral("copy-custom-data-backup");
    // The manifest table's columns, in the order of toRows().
    static inline const QStringList tableColumns{QStringLiteral("key"), QStringLiteral("value"),
                                                 QStringLiteral("digest"), QStringLiteral("after")};

    // A table backed up: its name in the data set; its file in the backup
    // folder and the file it was taken of (on a server its name in the
    // backup schema alone); the digest of the backup (of the file's bytes;
    // on a server of the backup table); the table's digest as the Copy left
    // it, at its commit.
    struct Table {
        QString table;
        QString file;
        QString original;
        QString digest;
        QString after;
    };
    // The report file: where it lies in the data set folder, where it was
    // taken of, whether it was there to back up, the digest of the copy, and
    // that of the report as the Copy left it (empty: none there).
    struct Report {
        QString file;
        QString original;
        bool existed = false;
        QString digest;
        QString after;
    };

    QString format = ownFormat;
    bool complete = false;
    QString dataSet;
    QString dataPath;        // files: the data set folder, as MWDBLIST gives it
    QString realFolder;      // files: that folder with every link resolved
    QString folderId;        // files: its device and inode, "DEV:INO"
    bool dictionary = false; // files: a data set under a data dictionary
    QString database;        // server: the data set's database
    QString schema;          // server: the data set's schema
    QString created;         // local time, ISO 8601
    QList<Table> tables;     // in the order the Copy changed them
    std::optional<Report> report;
    // What the change it undoes was: a Copy of a screen ("ub" or
    // "ambulance", and "patient" or "case"), or a forced restore, which
    // names the backups it put back (their folder or schema names). Empty
    // in a backup of an earlier version.
    QString screen;
    QString screenType;
    QStringList restoreOf;
    // The apply run that took it (see the command line's run records); empty
    // for a backup taken otherwise or by an earlier version.
    QString run;
    // When a restore put it back (local time, ISO 8601); empty while it
    // stands. On a server a row of the manifest table; on files the mark
    // restored.json beside the manifest (see backuphistory.h).
    QString restored;

    bool isOwn() const { return format == ownFormat; }
    bool isFirstFormat() const { return format == firstFormat; }
    // Written by an earlier version: restored only when forced.
    bool isEarlierFormat() const { return format == firstFormat || format == secondFormat; }
    bool isKnownFormat() const { return isOwn() || isEarlierFormat(); }
    // Names the data set's real folder, its device and inode (files), and
    // its database (server): every format but the first.
    bool recordsPlace() const { return isOwn() || format == secondFormat; }

    // What a manifest of the own format should record a digest of and does
    // not, or records in a form no digest has ("the backup file MWSCD.ADT",
    // "MWCCD as the Copy left it", "the report file's copy"): empty when it
    // records every one. Of a backup of files (with a real folder) each file
    // digest is a SHA-256; of a server's each is a table's digest.
    QStringList missingDigests() const;
    // A file's digest, as base::fileSha256() gives it.
    static bool isFileDigest(const QString& digest);

    // A file backup's manifest.json.
    QJsonObject toJson() const;
    static BackupManifest fromJson(const QJsonObject& json);
    // A server backup's manifest table: rows of (key, value, digest, after),
    // one a field, one a table.
    QList<QStringList> toRows() const;
    // Each row as a JSON object of its columns, whichever the table has.
    static BackupManifest fromRows(const QList<QJsonObject>& rows);
};

// What a backup is taken before, as its manifest records it: a Copy of a
// screen ("ub" or "ambulance") in an apply run, or a forced restore of the
// backups named.
struct BackupCause {
    QString screen;
    QStringList restoreOf;
    QString run; // the apply run that takes it, if any
};

} // namespace backup
