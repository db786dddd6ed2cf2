#pragma once

#include "base/messages.h"

#include <functional>
#include <memory>
#include <QApplication>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QWidget>

class QLabel;

// Records every message instead of showing it, and answers the question.
class MessageRecorder : public base::Messages {
public:
    void showMessage(const QString& text) override { messages << text; }
    bool askYesNo(const QString& title, const QString& text) override {
        questions << title + QLatin1String(": ") + text;
        return answer;
    }

    QStringList messages;
    QStringList questions;
    bool answer = false;
};

// The named child of a window; a missing one is reported and comes back
// null, so callers that go on QVERIFY it.
template <typename T> T* child(const QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// Runs `action` on the next modal window that opens (a dialog's exec()),
// from inside its event loop, for as long as the returned watcher lives.
[[nodiscard]] std::unique_ptr<QObject> whenModal(std::function<void(QWidget* modal)> action);

// Answers every real message box that opens, for as long as the returned
// watcher lives: records what its text shows the reader, then presses Yes
// when the box has it, else OK.
[[nodiscard]] std::unique_ptr<QObject> answerMessageBoxes(QStringList& shown);

// What a label shows its reader: the text itself, or what its markup renders
// to when the label reads the text as markup.
QString shownText(const QLabel* label);

// Points the registry stand-in at a folder of its own for this process:
// XDG_CONFIG_HOME is set before any settings are read.
QString isolateSettings();
// Records `root` as the product's root data folder (empty removes it).
void recordRootDataPath(const QString& root);
// Sets the user's own TrustedServers, as the administrator would (an
// invalid value removes it).
void setTrustedServers(const QVariant& value);

// Runs SQL straight on a table file, as another program would; the engine's
// message, or empty when it ran.
QString rawSqlError(const QString& file, const QString& sql);
// The same, failing the test when the SQL does not run.
void rawSql(const QString& file, const QString& sql);

// The file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// The definitions (tables, indexes) a table file holds, as SQLite keeps
// them, by name; read straight from the file.
QStringList tableDefinitions(const QString& file);
// The rows SQL gives, read straight from a table file, each row's values
// joined by "|" (NULL as "<null>"); none when it cannot be run there.
QStringList fileRows(const QString& file, const QString& sql);

// The lock file a writer keeps in a data folder (engine::DataSetLock):
// it tells who writes there, and changes with every writer.
inline const QString lockFileName = QStringLiteral(".copy-custom-data.lock");

// Every entry under the folder, hidden ones included and links not followed:
// a file with a hash of its bytes and its time stamp, a link with its target;
// the lock file by its name alone.
QStringList treeState(const QString& folder);

// A child program, started and read a line at a time; killed when it goes.
struct LineChild {
    LineChild(const QString& program, const QStringList& args);
    ~LineChild();
    LineChild(const LineChild&) = delete;
    LineChild& operator=(const LineChild&) = delete;
    // The next line of output, or empty when the child ends first.
    QString line();
    QProcess process;
};

// copy-custom-data-cli run to its end: its exit status (-1 when it did not
// end normally within two minutes) and what it printed.
struct CliRun {
    int status = -1;
    bool started = true; // false when the program could not be started at all
    QByteArray out;
    QByteArray err;
    // The one JSON document standard output must be; an empty object when
    // it is not exactly that.
    QJsonObject json() const;
    // The entry of "dataSets" with that name; empty when there is none.
    QJsonObject dataSet(const QString& name) const;
};
CliRun runCommandLine(const QStringList& args);
// The same, the process prepared first (its standard output, the user it
// runs as, ...).
CliRun runCommandLineWith(const QStringList& args, const std::function<void(QProcess&)>& prepare);
// Where the command-line program is, for a test that starts it otherwise.
QString commandLineProgram();
// A command line written as one text, split at its spaces.
QStringList words(const char* line);
// The lines of what a program printed, empty ones left out.
QStringList lines(const QByteArray& text);
// The environment variable's number; FALLBACK when it is unset or no number.
int envOr(const char* name, int fallback);
