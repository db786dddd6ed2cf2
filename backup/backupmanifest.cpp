/*
 * Turns a backup's record into its two stored shapes and back: a JSON object for a backup of
 * files, rows of four cells for one on a server. Writers and readers share the keys below. The
 * readers raise no error on wrong or absent values, which come out empty or false, and they settle
 * completeness for the first format by its own rule. missingDigests then tells which digests a
 * record lacks or holds in the wrong form.
 */
#include "backup/backupmanifest.h"

#include "engine/tabledigest.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace backup {

namespace {

// These strings are the stored form itself: with one changed, the matching field of backups
// already taken reads as empty.
const QString formatKey = QStringLiteral("format");
const QString completeKey = QStringLiteral("complete");
const QString dataSetKey = QStringLiteral("dataSet");
const QString dataPathKey = QStringLiteral("dataPath");
const QString realFolderKey = QStringLiteral("realFolder");
const QString folderIdKey = QStringLiteral("folderId");
const QString dictionaryKey = QStringLiteral("dictionary");
const QString databaseKey = QStringLiteral("database");
const QString schemaKey = QStringLiteral("schema");
const QString createdKey = QStringLiteral("created");
const QString tablesKey = QStringLiteral("tables");
const QString tableKey = QStringLiteral("table");
const QString reportKey = QStringLiteral("report");
const QString fileKey = QStringLiteral("file");
const QString originalKey = QStringLiteral("original");
const QString existedKey = QStringLiteral("existed");
const QString digestKey = QStringLiteral("digest");
const QString afterKey = QStringLiteral("after");
const QString screenKey = QStringLiteral("screen");
const QString screenTypeKey = QStringLiteral("screenType");
const QString restoreOfKey = QStringLiteral("restoreOf");
// Only fromRows looks for it; neither writer here puts it out, so a manifest written anew carries
// no such mark.
const QString restoredKey = QStringLiteral("restored");
const QString runKey = QStringLiteral("run");
const QString keyColumn = QStringLiteral("key");
const QString valueColumn = QStringLiteral("value");

// A table's digest kept in the manifest as the object of its parts, for a
// reader to see what it covers; held as its text.
QJsonValue tableDigestJson(const QString& digest) {
    // Text that is no JSON object, an empty digest among it, is kept as a plain string and reads
    // back unchanged.
    const QJsonDocument parts = QJsonDocument::fromJson(digest.toUtf8());
    return parts.isObject() ? QJsonValue(parts.object()) : QJsonValue(digest);
}

// Undoes tableDigestJson. QJsonObject keeps its keys sorted, so the text can differ from the one
// first stored in spacing and key order while holding the same parts.
QString tableDigestText(const QJsonValue& value) {
    return value.isObject()
               ? QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact))
               : value.toString();
}

} // namespace

// Leaves out the database, the schema and the restored mark, so fromJson gives them back empty.
QJsonObject BackupManifest::toJson() const {
    QJsonArray tableList;
    for (const Table& table : tables)
        tableList.append(QJsonObject{{tableKey, table.table},
                                     {fileKey, table.file},
                                     {originalKey, table.original},
                                     {digestKey, table.digest},
                                     {afterKey, tableDigestJson(table.after)}});
    QJsonObject json{
        {formatKey, format},         {completeKey, complete},     {dataSetKey, dataSet},
        {dataPathKey, dataPath},     {realFolderKey, realFolder}, {folderIdKey, folderId},
        {dictionaryKey, dictionary}, {createdKey, created},       {tablesKey, tableList}};
    // From here on a field is written only when it has a value; fromJson reads an absent one as
    // empty, so nothing is lost.
    if (!screen.isEmpty())
        json[screenKey] = screen;
    if (!screenType.isEmpty())
        json[screenTypeKey] = screenType;
    if (!restoreOf.isEmpty())
        json[restoreOfKey] = QJsonArray::fromStringList(restoreOf);
    if (!run.isEmpty())
        json[runKey] = run;
    if (report)
        json[reportKey] = QJsonObject{{fileKey, report->file},
                                      {originalKey, report->original},
                                      {existedKey, report->existed},
                                      {digestKey, report->digest},
                                      {afterKey, report->after}};
    return json;
}

BackupManifest BackupManifest::fromJson(const QJsonObject& json) {
    BackupManifest manifest;
    // Overwrites the default, which is the own format: with none recorded it becomes empty, and
    // isKnownFormat is false.
    manifest.format = json.value(formatKey).toString();
    manifest.complete = json.value(completeKey).toBool();
    manifest.dataSet = json.value(dataSetKey).toString();
    manifest.dataPath = json.value(dataPathKey).toString();
    manifest.realFolder = json.value(realFolderKey).toString();
    manifest.folderId = json.value(folderIdKey).toString();
    manifest.dictionary = json.value(dictionaryKey).toBool();
    manifest.created = json.value(createdKey).toString();
    manifest.screen = json.value(screenKey).toString();
    manifest.screenType = json.value(screenTypeKey).toString();
    manifest.run = json.value(runKey).toString();
    for (const QJsonValue& name : json.value(restoreOfKey).toArray())
        manifest.restoreOf << name.toString();
    for (const QJsonValue& entry : json.value(tablesKey).toArray()) {
        const QJsonObject table = entry.toObject();
        // Without a table member, the file "mwscd.adt" gives the table name "MWSCD": the last
        // suffix is dropped and the rest put in capitals.
        const QString file = table.value(fileKey).toString();
        // The first format named a table by its file alone.
        const QString name = table.contains(tableKey)
                                 ? table.value(tableKey).toString()
                                 : QFileInfo(file).completeBaseName().toUpper();
        manifest.tables.append({name, file, table.value(originalKey).toString(),
                                table.value(digestKey).toString(),
                                tableDigestText(table.value(afterKey))});
    }
    // Tests for the member, not its content: a report that is no object still yields a Report,
    // with empty fields and existed false.
    if (json.contains(reportKey)) {
        const QJsonObject report = json.value(reportKey).toObject();
        manifest.report =
            Report{report.value(fileKey).toString(), report.value(originalKey).toString(),
                   report.value(existedKey).toBool(), report.value(digestKey).toString(),
                   report.value(afterKey).toString()};
    }
    // The first format wrote the report's entry last: with it, it was whole.
    if (manifest.isFirstFormat())
        manifest.complete = manifest.report.has_value();
    return manifest;
}

// The cells follow tableColumns, and only table rows fill the last two. The data path, real
// folder, folder id, dictionary flag and report have no row.
QList<QStringList> BackupManifest::toRows() const {
    QList<QStringList> rows{{formatKey, format, {}, {}},
                            {dataSetKey, dataSet, {}, {}},
                            {databaseKey, database, {}, {}},
                            {schemaKey, schema, {}, {}},
                            {createdKey, created, {}, {}}};
    if (!screen.isEmpty())
        rows.append({screenKey, screen, {}, {}});
    if (!screenType.isEmpty())
        rows.append({screenTypeKey, screenType, {}, {}});
    for (const QString& name : restoreOf)
        rows.append({restoreOfKey, name, {}, {}});
    if (!run.isEmpty())
        rows.append({runKey, run, {}, {}});
    // The file name alone stands for the table: fromRows puts it in capitals for the table's name,
    // and the original comes back empty.
    for (const Table& table : tables)
        rows.append({tableKey, table.file, table.digest, table.after});
    // An incomplete manifest gets no such row, and without one fromRows leaves complete false,
    // except in the first format.
    if (complete)
        rows.append({completeKey, QStringLiteral("yes"), {}, {}});
    return rows;
}

// Goes by each row's key, so rows may come in another order; only tables and restoreOf keep the
// order of theirs. Unknown keys are passed over, and of a single field given twice the last row
// counts.
BackupManifest BackupManifest::fromRows(const QList<QJsonObject>& rows) {
    BackupManifest manifest;
    // The default is the own format; if it stayed, a table with no format row would pass for a
    // backup of that format.
    manifest.format.clear();
    for (const QJsonObject& row : rows) {
        const QString key = row.value(keyColumn).toString();
        const QString value = row.value(valueColumn).toString();
        if (key == formatKey)
            manifest.format = value;
        else if (key == completeKey)
            manifest.complete = value == u"yes";
        else if (key == dataSetKey)
            manifest.dataSet = value;
        else if (key == databaseKey)
            manifest.database = value;
        else if (key == schemaKey)
            manifest.schema = value;
        else if (key == createdKey)
            manifest.created = value;
        else if (key == screenKey)
            manifest.screen = value;
        else if (key == screenTypeKey)
            manifest.screenType = value;
        else if (key == restoreOfKey)
            manifest.restoreOf << value;
        else if (key == restoredKey)
            manifest.restored = value;
        else if (key == runKey)
            manifest.run = value;
        else if (key == tableKey)
            manifest.tables.append({value.toUpper(),
                                    value,
                                    {},
                                    row.value(digestKey).toString(),
                                    row.value(afterKey).toString()});
    }
    // The first format wrote its rows in the one transaction of the backup.
    if (manifest.isFirstFormat())
        manifest.complete = true;
    return manifest;
}

// Hexadecimal digits in capitals do not match. The expression is static, so it is compiled once
// and not for each digest.
bool BackupManifest::isFileDigest(const QString& digest) {
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    return sha256.match(digest).hasMatch();
}

// Judges the form of the digests and compares none with the data. One table can add two messages,
// one for its backup and one for its state after the Copy.
QStringList BackupManifest::missingDigests() const {
    // fromJson never sets the database, so a record read from manifest.json is held to the file
    // rule.
    const bool files = database.isEmpty();
    const auto isTableDigest = [](const QString& digest) {
        return engine::TableDigest::fromText(digest).has_value();
    };
    QStringList missing;
    for (const Table& table : tables) {
        if (!(files ? isFileDigest(table.digest) : isTableDigest(table.digest)))
            missing << (files ? QStringLiteral("the backup file %1")
                              : QStringLiteral("the backup table %1"))
                           .arg(table.file);
        // This is a table's digest in both kinds of backup, even where the backup itself is a file
        // and has a digest of its bytes.
        if (!isTableDigest(table.after))
            missing << QStringLiteral("%1 as the Copy left it").arg(table.table);
    }
    // No report file after the Copy is a digest of its own: none.
    if (report && ((report->existed && !isFileDigest(report->digest)) ||
                   (!report->after.isEmpty() && !isFileDigest(report->after))))
        missing << QStringLiteral("the report file");
    return missing;
}

} // namespace backup
