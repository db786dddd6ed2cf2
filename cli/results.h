#pragma once

#include "product.h"

#include <QList>
#include <QString>
#include <QStringList>

// The screen a plan or an apply installs.
struct ScreenChoice {
    product::ScreenType screenType = product::ScreenType::Case;
    product::CustomScreen screen = product::institutionalUb;
};

// A listed column the data set holds under another type or length.
struct ColumnDrift {
    QString name;
    QString have; // declared type in the data set
    QString want; // type in the column list
};

// What a command found and did for one data set; the JSON and text reports
// are made from it.
struct DataSetResult {
    QString name;
    QString path; // the data set's folder
    bool dictionary = false;
    QStringList columnsToAdd;
    QList<ColumnDrift> columnsOfOtherType;
    bool screenExists = false;
    int rowsNow = 0;
    int rowsFromMaster = 0;
    QString report;  // "copy", "no-folder" or "no-source"
    QString outcome; // "planned", "done", "skipped" or "failed"
    QString message;
    QString backup; // the backup folder; empty for none
};
