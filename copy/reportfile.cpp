#include "reportfile.h"

#include "product.h"
#include "quillfen.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The report goes into the data set's own UReports folder and nowhere else:
// a UReports that leads out of the data folder, or a link in place of the
// report (dangling or not), is treated like a missing folder. QSaveFile would
// follow the link and write its temporary file beside whatever it points to.
bool isOwnReportTarget(const practice::Location& dataPath, const QString& target) {
    // A data set on a server has no UReports folder; a server path the
    // program cannot use is refused here, the first step that meets it.
    if (dataPath.isServer()) {
        static_cast<void>(dataPath.server());
        return false;
    }
    const QFileInfo report(target);
    if (report.isSymLink())
        return false;
    const QString dataFolder = QFileInfo(dataPath.path()).canonicalFilePath();
    const QString reportFolder = QFileInfo(report.path()).canonicalFilePath();
    if (dataFolder.isEmpty() || reportFolder.isEmpty())
        return false;
    // Canonical paths separate with '/' on every platform.
    return reportFolder.startsWith(dataFolder.endsWith(u'/') ? dataFolder : dataFolder + u'/');
}

QString reportSourceFile(const QString& appFolder) {
    return Quillfen::NormalizeFolder(appFolder) + QStringLiteral("bin/temp/") + product::reportFile;
}

} // namespace

QString reportTargetFile(const practice::Location& dataPath) {
    return Quillfen::NormalizeFolder(dataPath.path()) + product::reportFolderName + u'/' +
           product::reportFile;
}

ReportAction reportAction(const QString& appFolder, const practice::Location& dataPath) {
    if (!QFileInfo(reportSourceFile(appFolder)).isFile())
        return ReportAction::NoSource;
    if (!isOwnReportTarget(dataPath, reportTargetFile(dataPath)))
        return ReportAction::NoFolder;
    return ReportAction::Copy;
}

void installReportFile(const QString& appFolder, const practice::Location& dataPath) {
    const QString targetFile = reportTargetFile(dataPath);
    if (!isOwnReportTarget(dataPath, targetFile))
        return;
    QFile source(reportSourceFile(appFolder));
    if (!source.open(QIODevice::ReadOnly))
        return;
    const QByteArray report = source.readAll();
    // Written beside the target and renamed over it, so a failed copy never
    // leaves a half-written report in place of the old one.
    QSaveFile target(targetFile);
    if (!target.open(QIODevice::WriteOnly))
        return;
    target.write(report);
    target.commit();
}
