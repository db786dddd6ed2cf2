#pragma once

#include <optional>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// What a backup holds and where it was taken: manifest.json in a backup
// folder of files, the rows (key, value) of the manifest table in a backup
// schema on a server. Read from a backup it is data from anywhere: a field
// the file lacks, or holds as something else, is empty.
struct BackupManifest {
    // The format every backup of this program is written in, and the names
    // its manifest is stored under.
    static inline const QString ownFormat = QStringLiteral("copy-custom-data-backup 1");
    static inline const QString fileName = QStringLiteral("manifest.json");
    static inline const QString tableName = QStringLiteral("copy-custom-data-backup");

    // A table backed up: its file in the backup folder and the file it was
    // taken of; on a server its name in the backup schema alone.
    struct Table {
        QString file;
        QString original;
    };
    // The report file: where it lies in the data set folder, where it was
    // taken of, and whether it was there to back up.
    struct Report {
        QString file;
        QString original;
        bool existed = false;
    };

    QString format = ownFormat;
    QString dataSet;
    QString dataPath;        // files: the data set folder
    bool dictionary = false; // files: a data set under a data dictionary
    QString schema;          // server: the data set's schema
    QString created;         // local time, ISO 8601
    QList<Table> tables;
    std::optional<Report> report; // files: written once the tables are

    bool isOwn() const { return format == ownFormat; }

    // A file backup's manifest.json.
    QJsonObject toJson() const;
    static BackupManifest fromJson(const QJsonObject& json);
    // A server backup's manifest table: one row a field, one a table.
    QList<std::pair<QString, QString>> toRows() const;
    static BackupManifest fromRows(const QList<QStringList>& rows);
};
