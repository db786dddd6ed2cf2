#include "backupmanifest.h"

#include <QJsonArray>

namespace {

const QString formatKey = QStringLiteral("format");
const QString dataSetKey = QStringLiteral("dataSet");
const QString dataPathKey = QStringLiteral("dataPath");
const QString dictionaryKey = QStringLiteral("dictionary");
const QString schemaKey = QStringLiteral("schema");
const QString createdKey = QStringLiteral("created");
const QString tablesKey = QStringLiteral("tables");
const QString tableKey = QStringLiteral("table");
const QString reportKey = QStringLiteral("report");
const QString fileKey = QStringLiteral("file");
const QString originalKey = QStringLiteral("original");
const QString existedKey = QStringLiteral("existed");

} // namespace

QJsonObject BackupManifest::toJson() const {
    QJsonArray tableList;
    for (const Table& table : tables)
        tableList.append(QJsonObject{{fileKey, table.file}, {originalKey, table.original}});
    QJsonObject json{{formatKey, format},         {dataSetKey, dataSet}, {dataPathKey, dataPath},
                     {dictionaryKey, dictionary}, {createdKey, created}, {tablesKey, tableList}};
    if (report)
        json[reportKey] = QJsonObject{{fileKey, report->file},
                                      {originalKey, report->original},
                                      {existedKey, report->existed}};
    return json;
}

BackupManifest BackupManifest::fromJson(const QJsonObject& json) {
    BackupManifest manifest;
    manifest.format = json.value(formatKey).toString();
    manifest.dataSet = json.value(dataSetKey).toString();
    manifest.dataPath = json.value(dataPathKey).toString();
    manifest.dictionary = json.value(dictionaryKey).toBool();
    manifest.created = json.value(createdKey).toString();
    for (const QJsonValue& entry : json.value(tablesKey).toArray()) {
        const QJsonObject table = entry.toObject();
        manifest.tables.append(
            {table.value(fileKey).toString(), table.value(originalKey).toString()});
    }
    if (json.contains(reportKey)) {
        const QJsonObject report = json.value(reportKey).toObject();
        manifest.report =
            Report{report.value(fileKey).toString(), report.value(originalKey).toString(),
                   report.value(existedKey).toBool()};
    }
    return manifest;
}

QList<std::pair<QString, QString>> BackupManifest::toRows() const {
    QList<std::pair<QString, QString>> rows{
        {formatKey, format}, {dataSetKey, dataSet}, {schemaKey, schema}, {createdKey, created}};
    for (const Table& table : tables)
        rows.append({tableKey, table.file});
    return rows;
}

BackupManifest BackupManifest::fromRows(const QList<QStringList>& rows) {
    BackupManifest manifest;
    manifest.format.clear();
    for (const QStringList& row : rows) {
        const QString key = row.value(0);
        const QString value = row.value(1);
        if (key == formatKey)
            manifest.format = value;
        else if (key == dataSetKey)
            manifest.dataSet = value;
        else if (key == schemaKey)
            manifest.schema = value;
        else if (key == createdKey)
            manifest.created = value;
        else if (key == tableKey)
            manifest.tables.append({value, {}});
    }
    return manifest;
}
