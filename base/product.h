#pragma once

#include <QString>

namespace base {

// The names the practice-management product gives its folders, tables and
// files, and the two custom screens this program installs. The program, the
// demo builder, the benchmark and the tests take them from here.
namespace product {

// Where the product records the root data folder: the value "Root Data
// Path" of the current user's registry key Software\Medisoft (on Linux, of
// the settings Qt keeps for the organization Medisoft).
inline const QString registryOrganization = QStringLiteral("Medisoft");
inline const QString rootDataPathValue = QStringLiteral("Root Data Path");

// The master copy of the custom screens, in the root data folder.
inline const QString masterFolderName = QStringLiteral("QuillFenEMC");
// The list of data sets, in the root data folder.
inline const QString dataSetList = QStringLiteral("MWDBLIST");
// The files of a table: its rows, and the index file beside it. A data
// dictionary's file name ends in dictionarySuffix, in any letter case.
inline const QString tableFileSuffix = QStringLiteral(".ADT");
inline const QString indexFileSuffix = QStringLiteral(".ADI");
inline const QString dictionarySuffix = QStringLiteral(".ADD");
// The file that holds a table of the given name, as the product names it.
inline QString tableFileName(const QString& table) {
    return table + tableFileSuffix;
}

// A data set's data dictionary, when it has one.
inline const QString dictionaryFile = QStringLiteral("MWDDF.ADD");
// Custom screens: one header row each, and their layout rows.
inline const QString screenHeaders = QStringLiteral("MWSCR");
inline const QString screenDetails = QStringLiteral("MWSCD");
// Custom data: a row per patient, a row per case.
inline const QString patientCustomData = QStringLiteral("MWCPD");
inline const QString caseCustomData = QStringLiteral("MWCCD");
// A data set's folder of reports, where the product would have one.
inline const QString reportFolderName = QStringLiteral("UReports");
// The report shipped in <program folder>/bin/temp and installed in UReports.
inline const QString reportFile = QStringLiteral("QF1ub04.mre");

// The "Screen Type" of a header row: which custom-data table the screen's
// fields are columns of.
enum class ScreenType { Patient = 1, Case = 2 };

// The custom-data table that holds a screen type's fields.
inline QString customDataTable(ScreenType type) {
    return type == ScreenType::Patient ? patientCustomData : caseCustomData;
}

// A custom screen: the "Description" of its header row in a data set, and the
// "Screen ID" of its layout rows in the master copy.
struct CustomScreen {
    QString description;
    int masterScreenId;
};
inline const CustomScreen institutionalUb{QStringLiteral("Halvorstream UB"), 4};
inline const CustomScreen ambulance{QStringLiteral("Halvorstream Ambulance"), 3};

} // namespace product

} // namespace base
