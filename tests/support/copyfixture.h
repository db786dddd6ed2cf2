#pragma once

#include "demo/practicedemo.h"
#include "tests/support/enginecolumn.h"
#include "tests/support/testsupport.h"
#include "windows/frmChoosePracticefrm.h"
#include "windows/frmCopyDatafrm.h"
#include "windows/messageboxes.h"

#include <functional>
#include <memory>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

// Reading a data set back the way the product would: through the engine.
using Rows = QList<QVariantList>;
Rows queryRows(const QString& connectionPath, const QString& sql, const QVariantMap& params = {});
QStringList tableColumns(const QString& connectionPath, const QString& table);

// The layout rows of one screen, without their "Screen ID", in stored order.
Rows screenRows(const QString& connectionPath, qint64 screenId);
// The layout rows of every other screen, whole, in stored order.
Rows otherScreenRows(const QString& connectionPath, qint64 screenId);
// The column names of the shipped column list, in order.
QStringList shippedColumnNames();
// The command line's --root for the installation.
QStringList rootArgs(const demo::Installation& installation);
// Records one more data set in the root data folder's MWDBLIST.
void listDataSet(const QString& root, const QString& name, const QString& dataPath);
// The "Screen ID" of a header row, or -1.
qint64 screenId(const QString& connectionPath, const QString& description, int screenType);

// A fresh demo installation, recorded as the root data folder, with small
// tables: in a temporary folder with a fast dictionary login, or in a new
// database of the test cluster (no dictionary, no UReports there).
struct DemoFixture {
    explicit DemoFixture(Engine engine = Engine::Files);
    Engine engine;
    QTemporaryDir dir;
    demo::Installation installation;
    QString folder(const QString& dataSet) const { return installation.dataSet(dataSet).folder; }
};

// Everything the installation holds, to compare before and after: every
// file of its folder (treeState()), or on a server every schema of its
// database, each table's columns, defaults and rows in stored order, each
// index and sequence.
QStringList installationState(const DemoFixture& fixture);

// Runs `action` on the next modal window that opens, as whenModal() does,
// answering the login dialog with the settings' login each time it opens
// first.
[[nodiscard]] std::unique_ptr<QObject> whenModalAfterLogin(std::function<void(QWidget*)> action);

// The two windows as the program creates them, with the messages recorded
// and the question answered as `answer` says, or shown in real boxes.
struct CopyWindow {
    explicit CopyWindow(bool answer = false);
    explicit CopyWindow(windows::MessageBoxes& boxes);
    template <typename T> T* get(const char* name) { return child<T>(&window, name); }
    QString label(const char* name);
    void select(const char* group, int index);
    // Presses Copy and picks the named data set in the chooser (cancels for
    // an empty name), giving the login dialog the settings' login when a
    // server asks for it.
    void copyInto(const QString& dataSet);
    // In the chooser shown: picks the named data set and presses "&Ok", or
    // cancels for an empty name.
    void choose(const QString& dataSet);

    // Declared before the window, which is made with them.
    MessageRecorder messages;
    windows::TfrmChoosePractice chooser;
    windows::TfrmCopyCustomData window;
};
