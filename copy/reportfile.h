#pragma once

#include "engine/location.h"

#include <functional>
#include <QByteArray>
#include <QString>

namespace copy {

// The data set's report file, UReports/QF1ub04.mre, is reached only through
// the data folder's handle: UReports is opened within it, the report within
// UReports, neither through a link, and the report is read only when it is
// a regular file (a FIFO or a device in its place is never opened, so never
// waited on). A UReports that is missing, a link or no folder, and a report
// that is a link, a FIFO, a device or a folder, are no report folder of the
// data set's own: the report step skips them.

// Told the new report's bytes once they are on the disk beside the target,
// before they replace it; what it throws ends the step with the old report
// in place.
using ReportReplacing = std::function<void(const QByteArray& report)>;

// Copies the report file that ships in <program folder>/bin/temp into the
// data set's UReports folder, replacing one of the same name: written
// beside it (every write checked, synced), renamed over it, the folder
// synced. A data set without a UReports of its own gets no copy, silently,
// and so does one when nothing ships. Throws engine::EngineError naming
// the report with the system's words when it cannot be written (a full
// disk, a read-only folder); the old report is then as it was.
void installReportFile(const QString& appFolder, const engine::Location& dataPath,
                       const ReportReplacing& replacing = {});

// What installReportFile would do for the data set.
enum class ReportAction {
    Copy,     // the shipped report goes into the data set's UReports
    NoFolder, // no UReports of the data set's own (missing, a link, no folder; the report no file)
    NoSource, // nothing ships beside the program
};
// Throws engine::EngineError when UReports cannot be looked into.
ReportAction reportAction(const QString& appFolder, const engine::Location& dataPath);

// Where the report is installed in a data set: UReports/QF1ub04.mre.
QString reportTargetFile(const engine::Location& dataPath);

// The data set's report file as it is now, read as the report step reaches
// it, for the backups that keep it and the restores that put it back.
struct ReportFileNow {
    enum class Place {
        NoFolder, // no UReports of the data set's own
        Absent,   // UReports without the report
        File,     // the report, a regular file
        NotAFile, // a link, a FIFO, a device or a folder in its place
    };
    Place place = Place::NoFolder;
    QString path;     // UReports/QF1ub04.mre in the data folder, for messages
    QByteArray bytes; // the report's, when a file
    QString why;      // for NoFolder and NotAFile: what stands in the way, naming it
    // SHA-256 of its bytes in hex; empty when there is no file.
    QString digest() const;
};
// Throws engine::EngineError naming the file, with the system's words,
// when it cannot be read (or is larger than any report, 16 MB).
ReportFileNow readReportFile(const QString& dataFolder);

// SHA-256 of BYTES in hex, as a report's digest is recorded.
QString reportDigest(const QByteArray& bytes);

} // namespace copy
