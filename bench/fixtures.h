#pragma once

#include "base/product.h"
#include "demo/practicedemo.h"

#include <functional>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <utility>

// The data the benchmarks copy between, built once with the engine and the
// demo builder and kept in a cache folder, since the largest case table takes
// a while to write.
namespace bench {

// What every benchmark installs: the Institutional UB screen as a case screen.
inline const base::product::CustomScreen benchScreen = base::product::institutionalUb;
inline constexpr base::product::ScreenType benchScreenType = base::product::ScreenType::Case;

// The name MWDBLIST gives the data set of the single Copies run by the
// command line.
inline const QString processDataSet = QStringLiteral("Bench");

// The data set the Copy installs into: the demo's plain practice, which has
// none of the custom columns and no Institutional UB screen yet.
inline const QStringList touchedFiles{QStringLiteral("MWCCD.ADT"), QStringLiteral("MWSCR.ADT"),
                                      QStringLiteral("MWSCD.ADT")};

class Fixtures {
public:
    explicit Fixtures(const QString& cacheFolder);

    // A data set folder whose MWCCD holds caseRows rows.
    QString dataSet(int caseRows);
    // A master copy whose Institutional UB screen has screenRows layout rows.
    QString master(int screenRows);
    // An installation of the demo's own sizes, whose plain practice the
    // estates are made of: its root data folder.
    QString estateSource();
    // A folder for scratch copies, emptied on first use.
    QString workFolder(const QString& name);

private:
    // The root data folder of a demo installation of those options, kept
    // under the name.
    QString installation(const QString& name, const demo::Options& options);
    QString base();
    QString cached(const QString& name, const std::function<void(const QString&)>& build);

    QString m_cache;
    QSet<QString> m_emptied; // work folders already emptied in this run
};

// Adds the demo's cases from number `from` up to `to` to the data set's case
// table (a folder or a server schema), made the way the demo makes its first
// ones.
void growCases(const QString& folder, int from, int to);
// Replaces the master's UB screen rows by `rows` rows that repeat its layout.
void resizeScreen(const QString& folder, int rows);

// The name of an estate's data set number index (from 0): "Practice 0001".
QString practiceName(int index);
// The "Data Path" MWDBLIST gives the named data set.
QString listedDataPath(const QString& root, const QString& name);
// Makes the root's MWDBLIST list exactly these data sets (name and data
// path), in this order, in one transaction.
void writeDataSetList(const QString& root, const QList<std::pair<QString, QString>>& entries);

// Copies every file of the folder (not sub-folders) into target, replacing.
void copyFolderFiles(const QString& from, const QString& to);
// Puts the named files of from back into to and flushes them to disk, so a
// timed run neither sees the previous run's changes nor pays to write back
// the copy.
void restoreFiles(const QString& from, const QString& to, const QStringList& files);

} // namespace bench
