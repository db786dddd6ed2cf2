#pragma once

#include "tests/support/copyfixture.h"
#include "tests/support/testsupport.h"
#include "windows/frmChoosePracticefrm.h"
#include "windows/frmCopyDatafrm.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// What the reliability suites share: a data set put back between runs, the
// checks made after every interrupted Copy, and the Copy run as a user would.

// The files of one folder, kept to put them back between runs.
class FolderSnapshot {
public:
    explicit FolderSnapshot(const QString& folder);
    // Every file as it was; files that arrived since (journals) removed.
    void restore() const;
    // Names of files whose content differs or that came or went.
    QStringList changedFiles() const;

private:
    QString m_folder;
    QMap<QString, QByteArray> m_files;
};

// "FILE: problem" for each table file of the folder whose integrity check
// does not say "ok". Opening the files rolls back a journal left behind.
QStringList integrityProblems(const QString& folder);

// The seed of a run of random kill points: COPYDATA_KILL_SEED, to run a
// failing one again, else a new one.
quint32 killSeed();

// Adds every shipped column to the data set's case-data table beforehand, so
// that a Copy into it writes only the screen.
void addShippedColumns(const QString& folder);

// A data set's "Halvorstream UB" case screen, installed already (the
// default) or not yet, with every shipped column already present so the
// Copy writes only the screen.
struct InstalledScreen {
    explicit InstalledScreen(const DemoFixture& demo,
                             const QString& dataSet = demo::names::installed);
    QString folder;
    QString canonicalFolder;   // as SQLite names its files
    qint64 id = -1;            // destination "Screen ID", -1 when not installed
    engine::Rows before;       // its layout rows before any Copy
    engine::Rows master;       // the master copy's rows for it
    engine::Rows otherHeaders; // MWSCR rows of every other screen
    engine::Rows otherScreens; // layout rows of every other screen

    // "before" (for a data set without the screen: no header and no rows),
    // "master" (header and exactly the master's rows), or what is wrong
    // with the destination now.
    QString verdict() const;
};
