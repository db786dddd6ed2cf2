#pragma once

#include "practicedemo.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

// Reading a data set back the way the product would: through the engine.
using Rows = QList<QVariantList>;
Rows queryRows(const QString& connectionPath, const QString& sql, const QVariantMap& params = {});
QStringList tableColumns(const QString& connectionPath, const QString& table);

// The layout rows of one screen, without their "Screen ID", in stored order.
Rows screenRows(const QString& connectionPath, qint64 screenId);
// The "Screen ID" of a header row, or -1.
qint64 screenId(const QString& connectionPath, const QString& description, int screenType);

// A fresh demo installation in a temporary folder, recorded as the root data
// folder, with small tables and a fast dictionary login.
struct DemoFixture {
    DemoFixture();
    QTemporaryDir dir;
    demo::Installation installation;
    QString folder(const QString& dataSet) const { return installation.dataSet(dataSet).folder; }
};
