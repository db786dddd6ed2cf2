#pragma once

#include "datasets.h"
#include "restoreresult.h"
#include "results.h"

#include <cstdio>
#include <optional>
#include <QJsonObject>
#include <QString>

// Text that comes from the installation (names, paths, engine messages) as
// one line of a text report: its line breaks and tabs folded to one space,
// any other control character (which would steer a terminal) shown as
// U+FFFD. The JSON report keeps the text as it is.
QString plainText(const QString& text);

// The names the reports give a data set's outcome and its report step:
// "planned", "done", "skipped", "failed"; "copy", "no-folder", "no-source"
// (none when the Copy stopped before that step).
QString outcomeName(DataSetResult::Outcome outcome);
QString reportName(const std::optional<ReportAction>& report);

// The JSON of one data set, for plan and apply.
QJsonObject resultJson(const DataSetResult& result);
QJsonObject listJson(const DataSetEntry& entry, bool dictionary, const InstalledScreens* screens,
                     const QString& message);
QJsonObject restoreJson(const RestoreResult& result, const QString& backupFolder);

// The text report of one data set, for plan and apply.
QString resultText(const DataSetResult& result);
QString listText(const DataSetEntry& entry, bool dictionary, const InstalledScreens* screens,
                 const QString& message);
QString restoreText(const RestoreResult& result, const QString& backupFolder);

// Progress of an apply: on a terminal a bar per data set, redrawn (columns,
// then rows); elsewhere one line per step; or nothing.
class ProgressView {
public:
    enum class Mode { None, Lines, Bar };
    ProgressView(std::FILE* stream, Mode mode) : m_stream(stream), m_mode(mode) {}

    void begin(const QString& dataSet);
    void step(const QString& text);                        // a step ended
    void count(const QString& phase, int done, int total); // paced by the caller
    void end();

private:
    void write(const QString& text);

    std::FILE* m_stream;
    Mode m_mode;
    QString m_dataSet;
    bool m_barShown = false;
};
