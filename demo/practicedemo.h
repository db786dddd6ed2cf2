#pragma once

#include "engine/login.h"
#include "engine/tablecolumn.h"

#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

// Builds a sample installation of the practice-management product, with the
// engine itself: the root data folder with MWDBLIST, several practice data
// sets, and the master copy of the two custom screens in QuillFenEMC.
// The tests build their fixtures with the same code.
namespace demo {

struct DataSetInfo {
    QString name;                // "Dataset Name" in MWDBLIST
    QString folder;              // "Data Path": the data set's folder
    bool dictionary = false;     // gathered under MWDDF.ADD
    bool hasReportFolder = true; // holds UReports
    QStringList tables;          // upper-case table names, as created
};

struct Options {
    // Minimum Argon2id cost for the dictionary's verifier (fast test fixtures).
    bool fastHash = false;
    int caseRows = 300;    // rows of each MWCCD
    int patientRows = 250; // rows of each MWCPD
    // The dictionary's user; without one, the program's own login settings.
    std::optional<engine::Login> dictionaryLogin;
};

struct Installation {
    QString root;         // the root data folder
    QString masterFolder; // root + "/QuillFenEMC"
    QList<DataSetInfo> dataSets;

    // Throws std::out_of_range for a name the installation does not hold.
    const DataSetInfo& dataSet(const QString& name) const;
};

// Names of the demo data sets, for tests and the README.
namespace names {
inline const QString plain = QStringLiteral("Brookside Family Practice");
inline const QString dictionary = QStringLiteral("Harbor Ambulance Service");
inline const QString manyTables = QStringLiteral("Lakeview Clinic");
inline const QString installed = QStringLiteral("Summit Medical Group");
inline const QString noReports = QStringLiteral("Aspen Pediatrics");
} // namespace names

// Builds the installation in dir, which must not exist or be empty; throws
// std::runtime_error with a clear message otherwise. A server path
// postgresql://host[:port]/database builds it in that database: MWDBLIST in
// its default schema, a schema for the master copy and for each data set,
// logged in with the dictionary's login (no MWDDF.ADD, no UReports there).
Installation buildInstallation(const QString& dir, const Options& options = {});

// Records root as "Root Data Path" in the registry stand-in of the current
// user ($XDG_CONFIG_HOME/Medisoft.conf on Linux).
void registerRootDataPath(const QString& root);

// The columns of the layout table MWSCD, as the engine creates it.
QList<engine::TableColumn> layoutColumns();
QStringList layoutColumnNames();
// The layout rows of a master screen (Screen ID 4 "Halvorstream UB", 3
// "Halvorstream Ambulance"), as the master copy holds them; 0 for any other.
int masterRowCount(int screenId);

} // namespace demo
