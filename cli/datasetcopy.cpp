#include "datasetcopy.h"

#include "columnlist.h"
#include "copyobjects.h"
#include "quillfen.h"
#include "reportfile.h"

#include <exception>

using Outcome = CopyResult::Outcome;

CopyResult copyDataSet(CopyObjects& db, const practice::Location& root, const QString& dataPath,
                       const ScreenChoice& choice, bool replace, const CopySteps& steps) {
    try {
        db.connDestination.disconnect();
        const practice::Location path = dataSetFolder(root, dataPath);
        db.connDestination.setPath(path);
        if (db.connDestination.path().isEmpty())
            return {Outcome::Failed, QStringLiteral("The data set has no \"Data Path\".")};

        // The master copy is never written to, not even the report.
        if (!sameFolder(path, masterFolder(root)))
            installReportFile(Quillfen::NormalizeFolder(Quillfen::GetAppFolder()), path);
        if (steps.reportDone)
            steps.reportDone();

        db.connDestination.setPath(destinationPath(path));
        db.connSource.disconnect();
        db.connSource.setPath(masterFolder(root));
        if (!masterCopyComplete(db.connSource, root))
            return {Outcome::Failed, QStringLiteral("Could not find source data.")};
        if (badPaths(db.connSource.location(), db.connDestination.location()))
            return {Outcome::Failed, QStringLiteral("Bad paths.")};

        addCustomFields(db.tblDestination, db.qryAddCol, choice.screenType, shippedColumnList(),
                        steps.columns);

        if (openScreenHeader(db, choice.screenType, choice.screen) && !replace)
            return {Outcome::Skipped,
                    QStringLiteral("A custom tab already exists; it is replaced only with "
                                   "--replace.")};
        switch (copyCustomScreen(db, choice.screenType, choice.screen, steps.rows)) {
        case CopyOutcome::Completed:
            return {Outcome::Done, QStringLiteral("Copy Complete")};
        case CopyOutcome::BadPaths:
            return {Outcome::Failed, QStringLiteral("Bad paths.")};
        case CopyOutcome::StructureMismatch:
            return {Outcome::Failed, QStringLiteral("Table structure mismatched.")};
        case CopyOutcome::NoHeader:
            return {Outcome::Failed,
                    QStringLiteral("The custom tab could not be found after adding it.")};
        }
        return {Outcome::Failed, QStringLiteral("Unknown outcome.")};
    } catch (const std::exception& e) {
        return {Outcome::Failed, QString::fromUtf8(e.what())};
    }
}
