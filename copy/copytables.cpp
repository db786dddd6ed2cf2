#include "copy/copytables.h"

#include "copy/copyobjects.h"
#include "copy/statuspace.h"
#include "engine/engineerror.h"
#include "engine/tablecheck.h"
#include "engine/transaction.h"

#include <memory>
#include <optional>

namespace copy {

namespace {

// The "Screen ID" of the header row qryMWSCR stands on. Read as an integer,
// an empty or textual one would be 0, and the copy would replace the rows of
// a screen that is not this one.
qint64 headerScreenId(const engine::Query& qryMWSCR) {
    const QVariant id = qryMWSCR.fieldValue(QStringLiteral("Screen ID"));
    if (id.isNull())
        throw engine::EngineError(
            QStringLiteral("The custom tab's header row has no \"Screen ID\"."),
            base::product::screenHeaders);
    if (id.typeId() != QMetaType::LongLong)
        throw engine::EngineError(
            QStringLiteral("The custom tab's \"Screen ID\" is not a whole number: %1")
                .arg(id.toString()),
            base::product::screenHeaders);
    return id.toLongLong();
}

// The master copy's layout rows of the screen, to be copied inside the
// engine: they never pass through the program. Columns go by position, which
// the structure check makes safe; "Screen ID" takes the data set's.
std::unique_ptr<engine::RowCopy> prepareMasterRows(CopyObjects& db,
                                                   const base::product::CustomScreen& screen) {
    // qrySourceSCD names the rows copied, though they are not read here.
    db.qrySourceSCD.close();
    db.qrySourceSCD.setParam(QStringLiteral("id"), screen.masterScreenId);
    const QString screenId = QStringLiteral("Screen ID");
    return db.connDestination.prepareRowCopy(
        db.connSource, {base::product::screenDetails, screenId, screen.masterScreenId, screenId});
}

// The data set's "Screen ID" of the screen: that of its header row, which is
// inserted when missing; none when even then no row is found. Looked up
// inside the transaction: the row the window found may have been deleted
// since by another workstation.
std::optional<qint64> screenHeader(CopyObjects& db, base::product::ScreenType screenType,
                                   const base::product::CustomScreen& screen) {
    if (!findScreenHeader(db, screenType, screen)) {
        db.addMWSCR.setParam(QStringLiteral("typ"), int(screenType));
        db.addMWSCR.setParam(QStringLiteral("desc"), screen.description);
        db.addMWSCR.execSql();
        db.qryMWSCR.close();
        db.qryMWSCR.open();
    }
    if (db.qryMWSCR.recordCount() <= 0)
        return std::nullopt;
    return headerScreenId(db.qryMWSCR);
}

// The destination's layout rows of the screen deleted, the master's copied in
// their place under its "Screen ID".
void replaceScreenRows(CopyObjects& db, engine::RowCopy& masterRows, qint64 destinationId,
                       const CopyProgress& progress) {
    db.delOldScreen.setParam(QStringLiteral("id"), destinationId);
    db.delOldScreen.execSql();
    StatusPace pace;
    engine::RowProgress pacedProgress;
    if (progress) {
        pacedProgress = [&](qint64 row, qint64 rows) {
            if (pace.due(int(row), int(rows)))
                progress(int(row), int(rows));
        };
    }
    masterRows.run(destinationId, pacedProgress);
}

} // namespace

bool sameStructure(const engine::Dataset& source, const engine::Dataset& destination) {
    if (source.fieldCount() != destination.fieldCount())
        return false;
    for (int i = 1; i <= source.fieldCount(); ++i) {
        const engine::FieldInfo& s = source.field(i);
        const engine::FieldInfo& d = destination.field(i);
        if (s.size != d.size || s.fullName != d.fullName || s.dataType != d.dataType)
            return false;
    }
    return true;
}

std::optional<CopyOutcome> refuseScreenCopy(CopyObjects& db) {
    if (badPaths(db.connSource.location(), db.connDestination.location()))
        return CopyOutcome::BadPaths;
    // A table is renamed only while closed.
    db.tblDestination.close();
    db.tblDestination.setTableName(base::product::screenDetails);
    db.tblSource.open();
    db.tblDestination.open();
    if (!sameStructure(db.tblSource, db.tblDestination))
        return CopyOutcome::StructureMismatch;
    return std::nullopt;
}

CopyOutcome copyCustomScreen(CopyObjects& db, base::product::ScreenType screenType,
                             const base::product::CustomScreen& screen,
                             const CopyProgress& progress) {
    if (const std::optional<CopyOutcome> refused = refuseScreenCopy(db))
        return *refused;

    engine::requireSoundTable(db.connDestination, base::product::screenHeaders);
    engine::requireSoundTable(db.connDestination, base::product::screenDetails);
    // Made before the transaction, which it outlives: the master's file is
    // reached first.
    const std::unique_ptr<engine::RowCopy> masterRows = prepareMasterRows(db, screen);

    // The header, the old rows and the new ones change together or not at
    // all. MWSCR is write-locked even when the header is there and only read:
    // a read lock keeps the header only while the file is in rollback-journal
    // mode, and under WAL another workstation could delete the header while
    // its rows are being copied.
    engine::Transaction transaction(db.connDestination,
                                    {base::product::screenHeaders, base::product::screenDetails});
    const std::optional<qint64> destinationId = screenHeader(db, screenType, screen);
    if (!destinationId)
        return CopyOutcome::NoHeader;
    replaceScreenRows(db, *masterRows, *destinationId, progress);
    transaction.commit();
    return CopyOutcome::Completed;
}

} // namespace copy
