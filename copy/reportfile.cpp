#include "copy/reportfile.h"

#include "base/folderhandle.h"
#include "base/product.h"
#include "base/quillfen.h"
#include "engine/engineerror.h"

#include <cerrno>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <sys/stat.h>

namespace copy {

namespace {

using engine::EngineError;

// Larger than any report the product or this program writes.
constexpr qint64 largestReport = 16 << 20;

// The new report beside the old one until it is renamed over it; a kill
// leaves it behind, and the next report step removes it.
const QString stagedPrefix = QStringLiteral(".copydata-report-");
const QString stagedSuffix = QStringLiteral(".new");

[[noreturn]] void fail(const QString& what, int error, const QString& path) {
    throw engine::EngineError(what + QStringLiteral(": ") + base::systemMessage(error), path);
}

QString reportSourceFile(const QString& appFolder) {
    return base::Quillfen::NormalizeFolder(appFolder) + QStringLiteral("bin/temp/") +
           base::product::reportFile;
}

// Canonical paths separate with '/' on every platform.
bool leadsOut(const QString& link, const QString& dataFolder) {
    const QString to = QFileInfo(link).canonicalFilePath();
    const QString root = QFileInfo(dataFolder).canonicalFilePath();
    return to.isEmpty() || root.isEmpty() ||
           !to.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// The data set's UReports as the report step reaches it: open only when it
// is a folder of the data folder's own; otherwise why not.
struct ReportFolder {
    base::FolderHandle reports;
    QString why;
};

ReportFolder openReportFolder(const QString& dataFolder) {
    ReportFolder folder;
    const QString reportsPath = QDir(dataFolder).filePath(base::product::reportFolderName);
    const base::FolderHandle data = base::FolderHandle::open(dataFolder);
    if (!data.isOpen()) {
        if (data.error() != ENOENT && data.error() != ENOTDIR)
            fail(QStringLiteral("Cannot open the data folder"), data.error(), dataFolder);
        folder.why = QStringLiteral("The data folder does not exist: %1").arg(dataFolder);
        return folder;
    }
    folder.reports = data.folder(base::product::reportFolderName);
    if (folder.reports.isOpen())
        return folder;
    const int error = folder.reports.error();
    if (error == ENOENT) {
        folder.why = QStringLiteral("The data set has no UReports folder: %1").arg(reportsPath);
    } else if (error == ELOOP || error == ENOTDIR) {
        // Told apart for the message only: neither is opened.
        const base::FolderHandle::Found found = data.find(base::product::reportFolderName);
        if (!S_ISLNK(found.mode))
            folder.why =
                QStringLiteral("The data set's UReports is not a folder: %1").arg(reportsPath);
        else if (leadsOut(reportsPath, dataFolder))
            folder.why =
                QStringLiteral("UReports leads out of the data folder: %1").arg(reportsPath);
        else
            folder.why = QStringLiteral("UReports is a link: %1").arg(reportsPath);
    } else {
        fail(QStringLiteral("Cannot open the report folder"), error, reportsPath);
    }
    return folder;
}

QString notAFileReason(mode_t mode, const QString& path) {
    return S_ISLNK(mode) ? QStringLiteral("The report file is a link: %1").arg(path)
                         : QStringLiteral("The report file is not a regular file: %1").arg(path);
}

// What a killed report step left beside the report.
void removeLeftStaged(const base::FolderHandle& reports) {
    for (const QString& name : reports.names()) {
        if (name.startsWith(stagedPrefix) && name.endsWith(stagedSuffix) &&
            reports.find(name).entry == base::FolderHandle::Entry::File)
            reports.remove(name);
    }
}

QString newStagedName() {
    return stagedPrefix +
           QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                    QLatin1Char('0')) +
           stagedSuffix;
}

} // namespace

QString reportTargetFile(const engine::Location& dataPath) {
    return base::Quillfen::NormalizeFolder(dataPath.path()) + base::product::reportFolderName +
           u'/' + base::product::reportFile;
}

QString reportDigest(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString ReportFileNow::digest() const {
    return place == Place::File ? reportDigest(bytes) : QString();
}

ReportFileNow readReportFile(const QString& dataFolder) {
    ReportFileNow now;
    now.path = base::Quillfen::NormalizeFolder(dataFolder) + base::product::reportFolderName +
               u'/' + base::product::reportFile;
    ReportFolder folder = openReportFolder(dataFolder);
    if (!folder.reports.isOpen()) {
        now.why = folder.why;
        return now;
    }
    const base::FolderHandle::Read read =
        folder.reports.read(base::product::reportFile, largestReport);
    if (read.error != 0)
        fail(QStringLiteral("Cannot read the report file"), read.error, now.path);
    switch (read.entry) {
    case base::FolderHandle::Entry::Missing:
        now.place = ReportFileNow::Place::Absent;
        break;
    case base::FolderHandle::Entry::File:
        now.place = ReportFileNow::Place::File;
        now.bytes = read.bytes;
        break;
    case base::FolderHandle::Entry::Folder:
    case base::FolderHandle::Entry::Other:
        now.place = ReportFileNow::Place::NotAFile;
        now.why = notAFileReason(folder.reports.find(base::product::reportFile).mode, now.path);
        break;
    }
    return now;
}

ReportAction reportAction(const QString& appFolder, const engine::Location& dataPath) {
    if (!QFileInfo(reportSourceFile(appFolder)).isFile())
        return ReportAction::NoSource;
    // A data set on a server has no UReports folder; a server path the
    // program cannot use is refused here, the first step that meets it.
    if (dataPath.isServer()) {
        static_cast<void>(dataPath.server());
        return ReportAction::NoFolder;
    }
    const ReportFolder folder = openReportFolder(dataPath.path());
    if (!folder.reports.isOpen())
        return ReportAction::NoFolder;
    const base::FolderHandle::Found found = folder.reports.find(base::product::reportFile);
    if (found.error != 0)
        fail(QStringLiteral("Cannot look at the report file"), found.error,
             reportTargetFile(dataPath));
    return found.entry == base::FolderHandle::Entry::Missing ||
                   found.entry == base::FolderHandle::Entry::File
               ? ReportAction::Copy
               : ReportAction::NoFolder;
}

void installReportFile(const QString& appFolder, const engine::Location& dataPath,
                       const ReportReplacing& replacing) {
    if (dataPath.isServer()) {
        static_cast<void>(dataPath.server());
        return;
    }
    const QString target = reportTargetFile(dataPath);
    const ReportFolder folder = openReportFolder(dataPath.path());
    if (!folder.reports.isOpen())
        return;
    // What is checked here is what is written: every call below goes
    // through the same handle of UReports.
    const base::FolderHandle::Found old = folder.reports.find(base::product::reportFile);
    if (old.error != 0)
        fail(QStringLiteral("Cannot look at the report file"), old.error, target);
    if (old.entry != base::FolderHandle::Entry::Missing &&
        old.entry != base::FolderHandle::Entry::File)
        return;
    QFile source(reportSourceFile(appFolder));
    if (!QFileInfo(source).isFile() || !source.open(QIODevice::ReadOnly))
        return;
    const QByteArray report = source.readAll();
    removeLeftStaged(folder.reports);
    // Written beside the target and renamed over it, so that a failure or a
    // kill never leaves a half-written report in place of the old one.
    const QString staged = newStagedName();
    const std::optional<mode_t> mode = old.entry == base::FolderHandle::Entry::File
                                           ? std::optional<mode_t>(old.mode & 07777)
                                           : std::nullopt;
    if (const int error = folder.reports.writeNew(staged, report, mode))
        fail(QStringLiteral("Cannot write the report file"), error, target);
    try {
        if (replacing)
            replacing(report);
    } catch (...) {
        folder.reports.remove(staged);
        throw;
    }
    if (const int error = folder.reports.rename(staged, base::product::reportFile)) {
        folder.reports.remove(staged);
        fail(QStringLiteral("Cannot put the report file in place"), error, target);
    }
    if (const int error = folder.reports.sync())
        fail(QStringLiteral("Cannot write the report folder to the disk"), error,
             folder.reports.path());
}

} // namespace copy
