#pragma once

#include "copyfixture.h"
#include "frmChoosePracticefrm.h"
#include "frmCopyDatafrm.h"
#include "testsupport.h"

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

// Adds every shipped column to the data set's case-data table beforehand, so
// that a Copy into it writes only the screen.
void addShippedColumns(const QString& folder);

// The installed data set's "Halvorstream UB" case screen, with every shipped
// column already present so the Copy writes only the screen.
struct InstalledScreen {
    explicit InstalledScreen(const DemoFixture& demo);
    QString folder;
    QString canonicalFolder; // as SQLite names its files
    qint64 id = -1;          // destination "Screen ID"
    Rows before;             // its layout rows before any Copy
    Rows master;             // the master copy's rows for it
    Rows otherScreens;       // layout rows of every other screen

    // "before", "master", or what is wrong with the destination now.
    QString verdict() const;
};
