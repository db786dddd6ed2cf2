#pragma once

#include "tests/support/copyfixture.h"

#include <QString>
#include <QStringList>

// An estate for the command line's runs over many data sets: a demo
// installation (recorded as the root data folder), the data sets of a
// second one listed in its MWDBLIST as "Extra <name>" (on a server, in a
// database of their own), and an entry whose folder is not there: eleven
// entries, ten data sets that a Copy reaches.
struct Estate {
    explicit Estate(Engine engine = Engine::Files);

    DemoFixture main;
    QTemporaryDir extraDir;
    demo::Installation extra;

    static inline const QString missing = QStringLiteral("Missing Practice");

    // Name and connection path (its dictionary for a dictionary data set)
    // of each data set a Copy reaches, in MWDBLIST's order.
    QList<std::pair<QString, QString>> dataSets() const;
    // The data set's folder.
    QString folder(const QString& name) const;
    // TEXT with the estate's roots as <root> and <extra> and the times (and
    // numbers) in backup names as <time>: what two estates' runs share.
    QString normalized(QString text) const;
    // The server databases of the estate (none on files).
    QStringList databases() const;
};

// What a data set holds that a Copy changes, read through the engine: each
// screen's header without the time it was written, the layout rows, the
// custom-data tables' columns, and its report file.
QStringList copiedState(const QString& connectionPath, const QString& folder);

// "apply" or "plan" of the UB case screen over every data set of the root.
QStringList estateArgs(const QString& command, const Estate& estate);

// A root data folder whose MWDBLIST lists COUNT data sets, "Practice 001"
// and on, each a copy of the demo's Brookside (no screen, no report yet),
// and nothing else: an estate as large as a test needs, quickly made.
struct LargeEstate {
    explicit LargeEstate(int count);
    // "apply" of the UB case screen over all of them, JOBS at once.
    QStringList applyArgs(int jobs) const;

    DemoFixture demo;
    QStringList names;   // in MWDBLIST's order
    QStringList folders; // of each
};
