/*
 * Lets tests answer modal dialogs, write settings, look into table files with plain SQLite calls
 * and run programs as child processes. The two dialog watchers are 10 ms timers that fire inside
 * the dialog's own event loop, so the caller has to hold the returned object while the dialog
 * runs. isolateSettings comes before the two functions that write settings, or they reach the
 * user's real ones. A command-line run is collected whole in a CliRun, whose json() parses the
 * output again on each call, while LineChild talks to a child that is still running.
 */
#include "tests/support/testsupport.h"

#include <memory>
#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <sqlite3.h>

std::unique_ptr<QObject> whenModal(std::function<void(QWidget* modal)> action) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer* watcher = timer.get();
    QObject::connect(watcher, &QTimer::timeout, watcher, [watcher, action = std::move(action)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before the action, which may run an event loop of its own where the timer
            // would fire again.
            watcher->stop();
            action(modal);
        }
    });
    timer->start();
    return timer;
}

// Polls on after each box, so several are answered in turn; shown is held by reference and must
// outlive the watcher.
std::unique_ptr<QObject> answerMessageBoxes(QStringList& shown) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        const auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        shown << (text ? shownText(text) : QStringLiteral("(no text label)"));
        QAbstractButton* press = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            const QMessageBox::ButtonRole role = box->buttonRole(button);
            // Yes wins wherever it stands: with OK listed first, OK is chosen and then replaced;
            // with Yes first, OK is passed over.
            if (role == QMessageBox::YesRole || (!press && role == QMessageBox::AcceptRole))
                press = button;
        }
        if (press)
            press->click();
    });
    timer->start();
    return timer;
}

QString shownText(const QLabel* label) {
    const QString text = label->text();
    const bool markup = label->textFormat() == Qt::RichText ||
                        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!markup)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString isolateSettings() {
    // Static, so the folder lasts until the program ends and a second call gives the same path.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    return config.path();
}

void recordRootDataPath(const QString& root) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Medisoft"));
    if (root.isEmpty())
        settings.remove(QStringLiteral("Root Data Path"));
    else
        settings.setValue(QStringLiteral("Root Data Path"), root);
    settings.sync();
}

void setTrustedServers(const QVariant& value) {
    QSettings user(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QuillFen"),
                   QStringLiteral("copy-custom-data"));
    // An empty list is a valid QVariant and is stored; only a default-made one removes the key.
    if (value.isValid())
        user.setValue(QStringLiteral("TrustedServers"), value);
    else
        user.remove(QStringLiteral("TrustedServers"));
    user.sync();
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString rawSqlError(const QString& file, const QString& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK) {
        // The message belongs to the connection, which needs closing even after a failed open, so
        // it is copied first.
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return message;
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    // The fallback word keeps a failure without a message from looking like success, which is the
    // empty string.
    const QString message =
        rc == SQLITE_OK ? QString() : QString::fromUtf8(error ? error : "error");
    sqlite3_free(error);
    sqlite3_close(db);
    return message;
}

void rawSql(const QString& file, const QString& sql) {
    const QString message = rawSqlError(file, sql);
    // On failure the macro returns from this function only; the caller goes on unless it checks
    // for itself.
    QVERIFY2(message.isEmpty(), qPrintable(message));
}

QStringList tableDefinitions(const QString& file) {
    QStringList found;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "Select sql From sqlite_master Order By name", -1, &stmt, nullptr);
    // Indexes SQLite makes itself have no SQL there and come out as empty strings. When the
    // prepare failed, stmt is null and the loop ends at once.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        found << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return found;
}

QStringList fileRows(const QString& file, const QString& sql) {
    QStringList rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList values;
            // A row of 1, NULL and x gives 1|<null>|x; the type test keeps NULL apart from an
            // empty string.
            for (int column = 0; column < sqlite3_column_count(stmt); ++column)
                values << (sqlite3_column_type(stmt, column) == SQLITE_NULL
                               ? QStringLiteral("<null>")
                               : QString::fromUtf8(reinterpret_cast<const char*>(
                                     sqlite3_column_text(stmt, column))));
            rows << values.join(u'|');
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

QStringList treeState(const QString& folder) {
    QStringList state;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        QString entry = QDir(folder).relativeFilePath(info.filePath());
        // The data set's lock file says who writes there, never what: only
        // whether it is there counts.
        if (info.fileName() == lockFileName && info.isFile() && !info.isSymLink()) {
            state << entry + QStringLiteral(" (the data set's lock)");
            continue;
        }
        // Asked before isFile(), which follows a link and would have the target hashed instead.
        if (info.isSymLink()) {
            entry += QStringLiteral(" -> ") + info.symLinkTarget();
        } else if (info.isFile()) {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            entry += u' ' +
                     QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex() +
                     u' ' + info.lastModified().toString(Qt::ISODateWithMs);
        }
        state << entry;
    }
    // QDirIterator promises no order, so sorting is what lets two states be compared.
    state.sort();
    return state;
}

LineChild::LineChild(const QString& program, const QStringList& args) {
    // The child's errors go to the test's own error output, so line() reads standard output alone.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
}

LineChild::~LineChild() {
    process.kill();
    process.waitForFinished();
}

// Each wait for more output may take 10 seconds. When one fails, what is left is returned even
// without a line end: a child that prints ready and exits gives ready.
QString LineChild::line() {
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return QString::fromUtf8(process.readAll()).trimmed();
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

QJsonObject CliRun::json() const {
    QJsonParseError error;
    // Text after the document is a parse error too. An array parses without a warning but still
    // ends as an empty object.
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not one JSON document: %s", qPrintable(error.errorString()));
    return document.object();
}

QJsonObject CliRun::dataSet(const QString& name) const {
    for (const QJsonValue& value : json().value(QStringLiteral("dataSets")).toArray()) {
        if (value.toObject().value(QStringLiteral("name")).toString() == name)
            return value.toObject();
    }
    return {};
}

CliRun runCommandLine(const QStringList& args) {
    return runCommandLineWith(args, {});
}

QString commandLineProgram() {
    return QStringLiteral(COPYDATA_CLI);
}

QStringList words(const char* line) {
    return QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
}

QStringList lines(const QByteArray& text) {
    return QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts);
}

int envOr(const char* name, int fallback) {
    bool ok = false;
    // Qt reads C prefixes, so 0x10 is 16 and 010 is 8.
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

CliRun runCommandLineWith(const QStringList& args, const std::function<void(QProcess&)>& prepare) {
    QProcess process;
    // Has to come before the start, as channel and user settings do not reach a child already
    // running.
    if (prepare)
        prepare(process);
    process.start(QStringLiteral(COPYDATA_CLI), args);
    CliRun run;
    // After a failed start, a crash or a timeout the status stays -1 and the output is left out;
    // error() tells the first case from the others.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        run.started = process.error() != QProcess::FailedToStart;
        return run;
    }
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
