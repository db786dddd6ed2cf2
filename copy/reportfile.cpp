#include "reportfile.h"

#include "quillfen.h"

#include <QFile>
#include <QSaveFile>

QString reportSourceFile(const QString& appFolder) {
    return Quillfen::NormalizeFolder(appFolder) + QStringLiteral("bin/temp/QF1ub04.mre");
}

QString reportTargetFile(const QString& dataPath) {
    return Quillfen::NormalizeFolder(dataPath) + QStringLiteral("UReports/QF1ub04.mre");
}

void installReportFile(const QString& appFolder, const QString& dataPath) {
    QFile source(reportSourceFile(appFolder));
    if (!source.open(QIODevice::ReadOnly))
        return;
    const QByteArray report = source.readAll();
    // Written beside the target and renamed over it, so a failed copy never
    // leaves a half-written report in place of the old one.
    QSaveFile target(reportTargetFile(dataPath));
    if (!target.open(QIODevice::WriteOnly))
        return;
    target.write(report);
    target.commit();
}
