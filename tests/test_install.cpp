// The installed tree: `cmake --install` into a scratch prefix, then the
// installed programs run from there, as a packaged install would run them.
#include <grp.h>
#include <pwd.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so callers see a missing file as a mismatch in the
// comparison that follows rather than as an error here.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file. QVERIFY2 returns from this helper alone: on a failed open the test is
// recorded as failed, but the calling function carries on with its next line.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

// One value read straight from a table file.
QString scalar(const QString& file, const char* sql) {
    // Opening read-only keeps SQLite from creating a missing file. A failed open or statement, or
    // a result without rows, leaves the returned string empty, which no expected count equals.
    sqlite3* db = nullptr;
    QString value;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        // The statement goes before the connection, since sqlite3_close refuses while one is still
        // open. Finalizing a null statement does nothing.
        sqlite3_finalize(stmt);
    }
    // Runs after a failed open too, because SQLite may hand back a handle that still has to be
    // released.
    sqlite3_close(db);
    return value;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void windowProgramCopiesFromItsInstalledPlace();
    void windowProgramWithoutDisplay_data();
    void windowProgramWithoutDisplay();
    void demoBuilderNamesItself();
    void settingsOutOfReachAreSaidSo();

private:
    QProcess::ExitStatus run(const QString& program, const QStringList& args, int* code,
                             QByteArray* output = nullptr,
                             const QProcessEnvironment& extra = QProcessEnvironment());

    // Holds the prefix, the settings folder, the demo data and the probe's log; all of it is
    // removed when the test object goes.
    QTemporaryDir m_dir;
    QString m_prefix;
    // The base environment of each program started through run(); initTestCase must fill it first.
    QProcessEnvironment m_env;
};

// Runs a program to its end and returns how it ended, with its exit code in *code. Output goes to
// the caller if asked for, otherwise into the test log.
QProcess::ExitStatus TestInstall::run(const QString& program, const QStringList& args, int* code,
                                      QByteArray* output, const QProcessEnvironment& extra) {
    QProcess process;
    QProcessEnvironment env = m_env;
    // Entries in extra win over those in m_env, and last for this one run only.
    for (const QString& key : extra.keys())
        env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    // Error text arrives in the same stream as normal output, so a failed run's message shows up
    // in the log or in the caller's buffer.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(120000))
        process.kill();
    // After a kill this waits for the process to be gone, so that its exit status is settled: a
    // program stopped at the two-minute limit reports CrashExit, not NormalExit.
    process.waitForFinished();
    *code = process.exitCode();
    if (output)
        *output = process.readAll();
    else
        qInfo("%s: %s", qPrintable(QFileInfo(program).fileName()), process.readAll().constData());
    return process.exitStatus();
}

void TestInstall::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_prefix = m_dir.filePath(QStringLiteral("prefix"));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(COPYDATA_BUILD_DIR),
                   QStringLiteral("--prefix"), m_prefix});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    // Nothing of this machine's: the registry stand-in and the user's settings
    // in a folder of the test's, the shipped settings the installed ones.
    m_env = QProcessEnvironment::systemEnvironment();
    // All runs share this folder, so what the demo program registers in one process can be found
    // by the programs started later.
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    m_env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_prefix + QStringLiteral("/etc/xdg"));
    // Lets the window program run on a machine without a display.
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
}

void TestInstall::windowProgramCopiesFromItsInstalledPlace() {
    const QString settings = m_prefix + QStringLiteral("/etc/xdg/QuillFen/copy-custom-data.conf");
    const QString program = m_prefix + QStringLiteral("/lib/copy-custom-data/copy-custom-data");
    const QString report = m_prefix + QStringLiteral("/lib/copy-custom-data/bin/temp/QF1ub04.mre");
    QVERIFY2(QFile::exists(settings), qPrintable(settings));
    // The shipped login is for root and its group only.
    QCOMPARE(QFile::permissions(settings) & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                        QFile::ReadUser | QFile::WriteUser |
                                                        QFile::ReadGroup);
    QVERIFY(QFileInfo(m_prefix + QStringLiteral("/bin/copy-custom-data")).isSymLink());
    // Where bash-completion loads it from, under the command's name.
    QVERIFY(QFileInfo(m_prefix + QStringLiteral("/share/bash-completion/completions/"
                                                "copy-custom-data-cli"))
                .isFile());
    QVERIFY(
        !QFile::exists(QFileInfo(program).dir().filePath(QStringLiteral("copy-custom-data.ini"))));

    // A login secret of this install's own, so that a login that works can
    // only have come from the installed settings; a report file of its own
    // likewise.
    QByteArray conf = readAll(settings);
    conf.replace("PracticeLoginSecret=kelpmint", "PracticeLoginSecret=installed-secret");
    QVERIFY(conf.contains("installed-secret"));
    writeAll(settings, conf);
    const QByteArray installedReport = readAll(report) + "; installed copy\n";
    writeAll(report, installedReport);

    const QString root = m_dir.filePath(QStringLiteral("installation"));
    int code = -1;
    QCOMPARE(run(m_prefix + QStringLiteral("/bin/copy-custom-data-demo"),
                 {QStringLiteral("--register"), root}, &code),
             QProcess::NormalExit);
    QCOMPARE(code, 0);

    const QString log = m_dir.filePath(QStringLiteral("probe.log"));
    QProcessEnvironment probe;
    probe.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(INSTALL_PROBE_PLUGIN_PATH));
    probe.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("installprobe"));
    probe.insert(QStringLiteral("COPYDATA_PROBE_LOG"), log);
    probe.insert(QStringLiteral("COPYDATA_PROBE_DATASET"),
                 QStringLiteral("Harbor Ambulance Service"));
    QCOMPARE(run(m_prefix + QStringLiteral("/bin/copy-custom-data"), {}, &code, nullptr, probe),
             QProcess::NormalExit);
    QCOMPARE(code, 0);
    QCOMPARE(QString::fromUtf8(readAll(log)).split(u'\n', Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("label: Version 1.4.2.0"),
                          QStringLiteral("icon: 16 24 32 48 64 128 256"),
                          QStringLiteral("chose: Harbor Ambulance Service"),
                          QStringLiteral("message: Copy Complete"), QStringLiteral("exit")}));

    const QString harbor = root + QStringLiteral("/HARBOR");
    QCOMPARE(readAll(harbor + QStringLiteral("/UReports/QF1ub04.mre")), installedReport);
    QCOMPARE(scalar(harbor + QStringLiteral("/MWSCR.ADT"),
                    "select count(*) from MWSCR where Description = 'Halvorstream UB'"),
             QStringLiteral("1"));

    // The command-line program lists the same installation from the
    // installed tree, logging in to the dictionary with the installed settings.
    QByteArray listing;
    QCOMPARE(run(m_prefix + QStringLiteral("/bin/copy-custom-data-cli"),
                 {QStringLiteral("list"), QStringLiteral("--json")}, &code, &listing),
             QProcess::NormalExit);
    QVERIFY2(code == 0, listing.constData());
    const QJsonArray dataSets =
        QJsonDocument::fromJson(listing).object().value(QStringLiteral("dataSets")).toArray();
    QCOMPARE(dataSets.size(), 5);
    bool harborListed = false;
    for (const QJsonValue& dataSet : dataSets) {
        const QJsonObject entry = dataSet.toObject();
        if (entry.value(QStringLiteral("name")).toString() !=
            QLatin1String("Harbor Ambulance Service"))
            continue;
        harborListed = true;
        QVERIFY(entry.value(QStringLiteral("dictionary")).toBool());
        // The Copy above installed the case screen there.
        QCOMPARE(entry.value(QStringLiteral("screens")).toObject().value(QStringLiteral("ub")),
                 QJsonValue(QJsonArray{QStringLiteral("case")}));
    }
    QVERIFY(harborListed);
}

void TestInstall::windowProgramWithoutDisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("display"); // DISPLAY, or none when empty
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // the start of standard output
    QTest::addColumn<QByteArray>("err"); // all of standard error
    const QByteArray hint =
        "; log in to a desktop, or start it in a virtual display with xvfb-run\n";
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << QString() << 0
                            << QByteArray("usage: copy-custom-data [--help | --version]\n\n"
                                          "Opens the Copy Custom Data Utility window")
                            << QByteArray();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << QString() << 0
                               << QByteArray("copy-custom-data 1.4.2.0\n") << QByteArray();
    QTest::newRow("no display")
        << QStringList() << QString() << 1 << QByteArray()
        << "copy-custom-data: cannot open the window: no display (DISPLAY and WAYLAND_DISPLAY "
           "are unset)" +
               hint;
    // A display that no server answers: a socket path that does not exist.
    QTest::newRow("a display nobody answers")
        << QStringList() << QStringLiteral("%1/no-such-server:0") << 1 << QByteArray()
        << "copy-custom-data: cannot open the window: could not connect to display "
           "%1/no-such-server:0" +
               hint;
}

// The installed window program answers --help and --version with no display,
// and says in one line why it cannot start without one (Qt alone aborts, exit
// status 134, advising to reinstall).
void TestInstall::windowProgramWithoutDisplay() {
    QFETCH(QStringList, args);
    QFETCH(QString, display);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QProcessEnvironment env = m_env;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    if (!display.isEmpty()) {
        display = display.arg(m_dir.path());
        env.insert(QStringLiteral("DISPLAY"), display);
        err.replace("%1", m_dir.path().toUtf8());
    }
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(m_prefix + QStringLiteral("/bin/copy-custom-data"), args);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QByteArray printed = program.readAllStandardOutput();
    QVERIFY2(printed.startsWith(out), printed.constData());
    QCOMPARE(program.readAllStandardError(), err);
}

// Installed, the demo builder is called by its link's name and says so;
// its help goes to standard output.
void TestInstall::demoBuilderNamesItself() {
    QProcess demo;
    demo.setProcessEnvironment(m_env);
    demo.start(m_prefix + QStringLiteral("/bin/copy-custom-data-demo"), {QStringLiteral("--help")});
    QVERIFY(demo.waitForFinished(30000));
    QCOMPARE(demo.exitCode(), 0);
    const QByteArray help = demo.readAllStandardOutput();
    QVERIFY2(help.startsWith("usage: copy-custom-data-demo [--register] DIR\n"), help.constData());
    QVERIFY2(help.contains("--server"), help.constData());
    QCOMPARE(demo.readAllStandardError(), QByteArray());
}

// A user outside the settings file's group: the login is set, but cannot be
// read, and the programs say so, naming the file, rather than that it is not
// set or that an empty login failed.
void TestInstall::settingsOutOfReachAreSaidSo() {
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (!nobody)
        QSKIP("needs root and a user \"nobody\" to run the programs as");
    const QString root = m_dir.filePath(QStringLiteral("unreadable"));
    int code = -1;
    QCOMPARE(run(m_prefix + QStringLiteral("/bin/copy-custom-data-demo"), {root}, &code),
             QProcess::NormalExit);
    QCOMPARE(code, 0);
    // Everything may be read by the other user but the installed settings
    // (0640, root's group).
    for (const QString& dir : {m_dir.path(), root})
        QVERIFY(QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ReadOther |
                                               QFile::ExeOther));
    QProcess chmod;
    chmod.start(QStringLiteral("chmod"),
                {QStringLiteral("-R"), QStringLiteral("a+rX"), m_prefix, root});
    QVERIFY(chmod.waitForFinished(30000) && chmod.exitCode() == 0);
    const QString settings = m_prefix + QStringLiteral("/etc/xdg/QuillFen/copy-custom-data.conf");
    QVERIFY(QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                QFile::WriteUser | QFile::ReadGroup));
    const QString unreadable = QStringLiteral("the settings file ") + settings +
                               QStringLiteral(" cannot be read: Permission denied (it is for the "
                                              "group root)");

    const auto runAsNobody = [&](const QString& program, const QStringList& args) {
        QProcess process;
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("nobody")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("nobody")));
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([uid = nobody->pw_uid, gid = nobody->pw_gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(3);
        });
        process.start(m_prefix + program, args);
        process.waitForFinished(60000);
        return std::pair(process.exitCode(),
                         process.readAllStandardError() + process.readAllStandardOutput());
    };
    const auto [demoStatus, demoSaid] = runAsNobody(QStringLiteral("/bin/copy-custom-data-demo"),
                                                    {m_dir.filePath(QStringLiteral("other"))});
    QCOMPARE(demoStatus, 1);
    QCOMPARE(QString::fromUtf8(demoSaid),
             QStringLiteral("copy-custom-data-demo: No login for the data dictionary: ") +
                 unreadable + u'\n');

    const auto [listStatus, listed] = runAsNobody(
        QStringLiteral("/bin/copy-custom-data-cli"),
        {QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--root"), root});
    QCOMPARE(listStatus, 1);
    QString harbor;
    const QJsonArray dataSets = QJsonDocument::fromJson(listed.mid(listed.indexOf('{')))
                                    .object()
                                    .value(QStringLiteral("dataSets"))
                                    .toArray();
    for (const QJsonValue& dataSet : dataSets) {
        if (dataSet[QStringLiteral("name")] == QLatin1String("Harbor Ambulance Service"))
            harbor = dataSet[QStringLiteral("message")].toString();
    }
    QVERIFY2(harbor.startsWith(QStringLiteral("No login: ") + unreadable), listed.constData());
}

// The test itself needs only a core application; the windows belong to the child process.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
