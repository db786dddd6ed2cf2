#include "copytables.h"

#include "copyobjects.h"
#include "engineerror.h"
#include "statuspace.h"
#include "tablecheck.h"
#include "transaction.h"

#include <optional>

namespace {

// The "Screen ID" of the header row qryMWSCR stands on. Read as an integer,
// an empty or textual one would be 0, and the copy would replace the rows of
// a screen that is not this one.
qint64 headerScreenId(const practice::Query& qryMWSCR) {
    const QVariant id = qryMWSCR.fieldValue(QStringLiteral("Screen ID"));
    if (id.isNull())
        throw practice::EngineError(
            QStringLiteral("The custom tab's header row has no \"Screen ID\"."),
            QStringLiteral("MWSCR"));
    if (id.typeId() != QMetaType::LongLong)
        throw practice::EngineError(
            QStringLiteral("The custom tab's \"Screen ID\" is not a whole number: %1")
                .arg(id.toString()),
            QStringLiteral("MWSCR"));
    return id.toLongLong();
}

} // namespace

bool sameStructure(const practice::Dataset& source, const practice::Dataset& destination) {
    if (source.fieldCount() != destination.fieldCount())
        return false;
    for (int i = 1; i <= source.fieldCount(); ++i) {
        const practice::FieldInfo& s = source.field(i);
        const practice::FieldInfo& d = destination.field(i);
        if (s.size != d.size || s.fullName != d.fullName || s.dataType != d.dataType)
            return false;
    }
    return true;
}

CopyOutcome copyCustomScreen(CopyObjects& db, int screenType, int customScreenIndex,
                             const CopyProgress& progress) {
    if (badPaths(db.connSource.path(), db.connDestination.path()))
        return CopyOutcome::BadPaths;

    db.tblSource.open();
    db.tblDestination.open();
    if (!sameStructure(db.tblSource, db.tblDestination))
        return CopyOutcome::StructureMismatch;

    const CustomScreen screen = customScreen(customScreenIndex);
    practice::requireSoundTable(db.connDestination, QStringLiteral("MWSCR"));
    practice::requireSoundTable(db.connDestination, QStringLiteral("MWSCD"));

    db.qrySourceSCD.close();
    db.qrySourceSCD.setParam(QStringLiteral("id"), screen.sourceScreenId);
    db.qrySourceSCD.open();
    db.qrySourceSCD.first();
    const int rows = db.qrySourceSCD.recordCount();
    const int fields = db.qrySourceSCD.fieldCount();
    // Columns go by position; the one named "Screen ID" takes the new key.
    const std::optional<int> screenIdField = [&]() -> std::optional<int> {
        for (int i = 1; i <= fields; ++i) {
            if (db.tblSource.field(i).name == QLatin1String("Screen ID"))
                return i;
        }
        return std::nullopt;
    }();

    // The header, the old rows and the new ones change together or not at
    // all. The header is looked up again inside the transaction: the one the
    // window found may have been deleted since by another workstation.
    practice::Transaction transaction(db.connDestination,
                                      {QStringLiteral("MWSCR"), QStringLiteral("MWSCD")});
    db.qryMWSCR.close();
    db.qryMWSCR.open();
    if (db.qryMWSCR.recordCount() == 0) {
        db.addMWSCR.setParam(QStringLiteral("typ"), screenType);
        db.addMWSCR.setParam(QStringLiteral("desc"), screen.description);
        db.addMWSCR.execSql();
        db.qryMWSCR.close();
        db.qryMWSCR.open();
    }
    if (db.qryMWSCR.recordCount() <= 0)
        return CopyOutcome::NoHeader;
    const qint64 destinationId = headerScreenId(db.qryMWSCR);

    db.delOldScreen.setParam(QStringLiteral("id"), destinationId);
    db.delOldScreen.execSql();
    StatusPace pace;
    try {
        for (int row = 1; !db.qrySourceSCD.eof(); ++row) {
            if (progress && pace.due(row, rows))
                progress(row, rows);
            db.tblDestination.append();
            for (int i = 1; i <= fields; ++i) {
                if (i != screenIdField)
                    db.tblDestination.setValue(i, db.qrySourceSCD.value(i));
                else
                    db.tblDestination.setValue(i, destinationId);
            }
            db.tblDestination.post();
            db.qrySourceSCD.next();
        }
    } catch (...) {
        db.tblDestination.cancel();
        throw;
    }
    transaction.commit();
    return CopyOutcome::Completed;
}
