#pragma once

#include "copyworkflow.h"

#include <QString>

// What a command found and did for one data set; the JSON and text reports
// are made from it.
struct DataSetResult {
    enum class Outcome { Planned, Done, Skipped, Failed };

    QString name;
    QString path; // the data set's folder
    bool dictionary = false;
    CopyPlan plan; // what the Copy meets there, found by its preview
    Outcome outcome = Outcome::Failed;
    QString message;
    QString backup; // the backup folder; empty for none
};
