// copy-custom-data-cli as a user meets it first: its version, its help, one
// line for a usage error, the closest names for a wrong one, and the user's
// terms around the engine's messages.

#include "engine/connection.h"
#include "engine/query.h"
#include "tests/support/copyfixture.h"

#include <pwd.h>
#include <QFile>
#include <QJsonArray>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Expected texts are built from this name: the prefix of an error line, the hint below it and the
// version line.
const QString program = QStringLiteral("copy-custom-data-cli");

// No window opens, and no display is needed.
void startWithoutDisplay(QProcess& process, const QString& executable, const QStringList& args) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
    process.start(executable, args);
}

// The user "nobody", for whom permission bits hold where root's do not; or
// none, when the test runs as another user already.
std::optional<uid_t> unprivilegedUser() {
    // An empty result has two meanings: the test is not root and needs no switch, or it is root
    // and the account does not exist. The caller tells them apart by asking geteuid() again.
    if (::geteuid() != 0)
        return std::nullopt;
    // getpwnam() returns storage that a later call may overwrite, so the uid is copied out at
    // once.
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? std::optional(nobody->pw_uid) : std::nullopt;
}

} // namespace

class TestCliUsage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings(); }
    void version_data();
    void version();
    void versionMissing();
    void help_data();
    void help();
    void usageErrorInOneLine_data();
    void usageErrorInOneLine();
    void closestNames_data();
    void closestNames();
    void rootInTheUsersTerms_data();
    void rootInTheUsersTerms();
    void restoreTellsFoldersApart_data();
    void restoreTellsFoldersApart();
    void bashCompletion_data();
    void bashCompletion();
};

void TestCliUsage::version_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("printed");
    const QString cli = commandLineProgram();
    const QString version = QStringLiteral(" 1.4.2.0\n");
    QTest::newRow("command line") << cli << words("--version") << program + version;
    // --version is answered before the command's own needs are checked: this plan names neither a
    // screen nor a type and still ends with status 0.
    QTest::newRow("command line, after a command")
        << cli << words("plan --version") << program + version;
    // No window opens, and no display is needed.
    QTest::newRow("window program") << QStringLiteral(COPYDATA_PROGRAM) << words("--version")
                                    << QStringLiteral("copy-custom-data") + version;
}

void TestCliUsage::version() {
    QFETCH(QString, executable);
    QFETCH(QStringList, args);
    QFETCH(QString, printed);
    QProcess process;
    startWithoutDisplay(process, executable, args);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), printed);
    QCOMPARE(process.readAllStandardError(), QByteArray());
}

// A program file without its version block says so, and prints no version.
void TestCliUsage::versionMissing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString stripped = dir.filePath(QStringLiteral("copy-custom-data"));
    QProcess objcopy;
    objcopy.start(QStringLiteral("objcopy"), {QStringLiteral("--remove-section=.version_info"),
                                              QStringLiteral(COPYDATA_PROGRAM), stripped});
    if (!objcopy.waitForFinished(30000) || objcopy.exitCode() != 0)
        QSKIP("objcopy could not make a program file without a version block");
    QProcess process;
    startWithoutDisplay(process, stripped, {QStringLiteral("--version")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(process.readAllStandardError(),
             QByteArray("copy-custom-data: The program file holds no version.\n"));
}

void TestCliUsage::help_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("shown"); // lines the help holds
    const QStringList commands{
        QStringLiteral("  list      the data sets of MWDBLIST and the screens each one holds"),
        QStringLiteral("  plan      what apply would do to each data set, writing nothing"),
        QStringLiteral("  apply     copy the screen into each data set, backing up what it "
                       "changes"),
        QStringLiteral("  backups   each data set's backups, newest first, and which can be "
                       "restored"),
        QStringLiteral("  restore   put a backup taken by apply back where it came from"),
        QStringLiteral("  help      this text; 'help COMMAND' describes a command")};
    QTest::newRow("help") << words("help") << commands;
    QTest::newRow("--help") << words("--help") << commands;
    QTest::newRow("-h") << words("-h") << commands;
    QTest::newRow("help help") << words("help help") << commands;
    const QStringList planHelp{
        QStringLiteral("usage: copy-custom-data-cli plan    --screen ub|ambulance --type "
                       "patient|case"),
        QStringLiteral("  -j, --jobs N   N data sets at once (default: the number of cores; on "
                       "a server")};
    QTest::newRow("help plan") << words("help plan") << planHelp;
    QTest::newRow("plan --help") << words("plan --help") << planHelp;
}

void TestCliUsage::help() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, shown);
    const CliRun run = runCommandLine(args);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
    const QStringList printed = lines(run.out);
    // Whole lines are compared, spaces included, so a shifted column in the help fails as a
    // changed word does. Other lines may be added freely.
    for (const QString& line : shown)
        QVERIFY2(printed.contains(line), qPrintable(line + QStringLiteral(" in\n") + run.out));
}

void TestCliUsage::usageErrorInOneLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("helpOf"); // the command whose help the hint names
    QTest::newRow("no command") << QStringList() << "no command given"
                                << "";
    QTest::newRow("unknown command") << words("copy") << "unknown command 'copy'"
                                     << "";
    QTest::newRow("a command misspelt") << words("aply --screen ub --type case --all")
                                        << "unknown command 'aply'; did you mean 'apply'?"
                                        << "";
    QTest::newRow("an option of another tool")
        << words("apply --screen ub --type case --all --dry-run")
        << "unknown option '--dry-run'; plan shows what apply would do, writing nothing"
        << "apply ";
    QTest::newRow("help of nothing known") << words("help copy") << "no command named 'copy'"
                                           << "";
    QTest::newRow("unknown option") << words("list --all") << "unknown option '--all'"
                                    << "list ";
    QTest::newRow("jobs on list") << words("list --jobs 2") << "unknown option '--jobs'"
                                  << "list ";
    QTest::newRow("no jobs") << words("plan --screen ub --type case --all --jobs 0")
                             << "--jobs must be a number from 1 to 256, not '0'"
                             << "plan ";
    QTest::newRow("jobs not a number") << words("apply --screen ub --type case --all --jobs=many")
                                       << "--jobs must be a number from 1 to 256, not 'many'"
                                       << "apply ";
    QTest::newRow("no backup folder") << words("restore") << "no backup folder given"
                                      << "restore ";
}

void TestCliUsage::usageErrorInOneLine() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, helpOf);
    const CliRun run = runCommandLine(args);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    // helpOf carries its own trailing space: "list " gives "copy-custom-data-cli list --help", and
    // an empty one gives "copy-custom-data-cli --help" without a double space.
    QCOMPARE(lines(run.err),
             (QStringList{
                 program + QStringLiteral(": ") + error,
                 QStringLiteral("Try '%1 %2--help' for more information.").arg(program, helpOf)}));
}

void TestCliUsage::closestNames_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("message");
    QTest::newRow("a letter off") << QStringList{QStringLiteral("Brokside Family Practice")}
                                  << "No data set named 'Brokside Family Practice' in MWDBLIST; "
                                     "the closest: 'Brookside Family Practice'.";
    // Case is ignored only in the search for a suggestion; the name itself is still refused.
    QTest::newRow("the first word, in another case")
        << QStringList{QStringLiteral("SUMMIT")}
        << "No data set named 'SUMMIT' in MWDBLIST; the closest: 'Summit Medical Group'.";
    QTest::newRow("a word misspelt") << QStringList{QStringLiteral("harbour")}
                                     << "No data set named 'harbour' in MWDBLIST; the closest: "
                                        "'Harbor Ambulance Service'.";
    QTest::newRow("nothing close") << QStringList{QStringLiteral("Zeta")}
                                   << "No data set named 'Zeta' in MWDBLIST. "
                                      "'copy-custom-data-cli list' shows them all.";
    // Lakeview Clinic is known and goes unmentioned, yet it is not run either. Of the other two
    // only 'aspen' has a close name, so the message holds both a suggestion and the pointer to
    // list.
    QTest::newRow("two names, one known")
        << QStringList{QStringLiteral("Lakeview Clinic"), QStringLiteral("aspen"),
                       QStringLiteral("Zeta")}
        << "No data sets named 'aspen' or 'Zeta' in MWDBLIST; the closest to 'aspen': "
           "'Aspen Pediatrics'. 'copy-custom-data-cli list' shows them all.";
}

// A name MWDBLIST does not hold is a fault of the data, not of the command
// line: exit status 1, nothing run, the closest names it does hold.
void TestCliUsage::closestNames() {
    QFETCH(QStringList, names);
    QFETCH(QString, message);
    DemoFixture demo;
    const QStringList before = installationState(demo);
    const QStringList args = words("apply --screen ub --type case") + rootArgs(demo.installation) +
                             QStringList{QStringLiteral("--")} + names;
    const CliRun text = runCommandLine(args);
    QCOMPARE(text.status, 1);
    QCOMPARE(text.out, QByteArray());
    QCOMPARE(lines(text.err), QStringList{program + QStringLiteral(": ") + message});
    const CliRun json = runCommandLine(words("apply --json") + args.mid(1));
    QCOMPARE(json.status, 1);
    QCOMPARE(json.json(), (QJsonObject{{QStringLiteral("dataSets"), QJsonArray()},
                                       {QStringLiteral("message"), message}}));
    QCOMPARE(installationState(demo), before);
}

void TestCliUsage::rootInTheUsersTerms_data() {
    QTest::addColumn<QString>("root"); // --root; "<none>" for none, "<registry>" for none recorded
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder without MWDBLIST")
        << "<empty folder>"
        << "The root data folder <empty folder> holds no data set list (MWDBLIST): "
           "no such table: MWDBLIST (<empty folder>)";
    QTest::newRow("an empty --root") << ""
                                     << "No root data folder: --root was given an empty path.";
    QTest::newRow("nothing recorded")
        << "<none>"
        << "No root data folder: the product's registry entry (Root Data Path) names none; "
           "give --root DIR.";
    QTest::newRow("a folder that is not there")
        << "<empty folder>/gone"
        << "The root data folder <empty folder>/gone cannot be opened: The data folder does not "
           "exist. (<empty folder>/gone)";
    // A password typed into the path is never repeated.
    QTest::newRow("a server path with a password")
        << "postgresql://clerk:kelp@127.0.0.1:1/db"
        << "The root data folder postgresql://clerk:***@127.0.0.1:1/db cannot be opened: A server "
           "path must not carry a password; the login comes from the settings or the login dialog.";
}

void TestCliUsage::rootInTheUsersTerms() {
    QFETCH(QString, root);
    QFETCH(QString, message);
    QTemporaryDir empty;
    // The folder's path is known only at run time, so the rows hold a placeholder: "<empty
    // folder>/gone" becomes that path with "/gone" behind it.
    root.replace(QStringLiteral("<empty folder>"), empty.path());
    message.replace(QStringLiteral("<empty folder>"), empty.path());
    recordRootDataPath({});
    QStringList args = words("list");
    if (root != QLatin1String("<none>"))
        args << QStringLiteral("--root") << root;
    // Standard error carries the same line in both forms; JSON adds a document with the message,
    // and text leaves standard output empty.
    for (const bool json : {false, true}) {
        const CliRun run = runCommandLine(json ? args + words("--json") : args);
        QCOMPARE(run.status, 1);
        QCOMPARE(lines(run.err), QStringList{program + QStringLiteral(": ") + message});
        if (json)
            QCOMPARE(run.json().value(QStringLiteral("message")).toString(), message);
        else
            QCOMPARE(run.out, QByteArray());
    }
}

void TestCliUsage::restoreTellsFoldersApart_data() {
    // A value beginning with "<" asks the test to take a real backup first; the others are paths
    // relative to the data set's folder.
    QTest::addColumn<QString>("folder"); // under the fixture's data set
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such folder")
        << "Backup/none" << false << "The backup folder <f> cannot be used: no such folder.";
    QTest::newRow("a file") << "MWSCR.ADT" << false
                            << "Not a backup folder: <f> is a file, not a folder.";
    QTest::newRow("not a backup") << "UReports" << false
                                  << "Not a backup folder: <f> holds no manifest.json.";
    QTest::newRow("a folder it may not read")
        << "<backup, closed>" << true << "The backup folder <f> cannot be read: permission denied.";
    QTest::newRow("a manifest it may not read")
        << "<backup, manifest closed>" << true
        << "The backup's manifest <f>/manifest.json cannot be read: permission denied.";
}

void TestCliUsage::restoreTellsFoldersApart() {
    QFETCH(QString, folder);
    QFETCH(bool, unprivileged);
    QFETCH(QString, message);
    DemoFixture demo;
    const QString dataSet = demo.folder(demo::names::plain);
    const std::optional<uid_t> user = unprivileged ? unprivilegedUser() : std::nullopt;
    if (unprivileged && ::geteuid() == 0 && !user)
        QSKIP("running as root without a user \"nobody\" to run the command as");
    if (folder.startsWith(u'<')) {
        const CliRun apply =
            runCommandLine(words("apply --json --screen ub --type case") +
                           rootArgs(demo.installation) + QStringList{demo::names::plain});
        folder = apply.dataSet(demo::names::plain).value(QStringLiteral("backup")).toString();
        QVERIFY(!folder.isEmpty());
        const QString closed = message.contains(QLatin1String("manifest"))
                                   ? folder + QStringLiteral("/manifest.json")
                                   : folder;
        // Only the folder or the manifest is closed to the user: the way there is open.
        for (QString path = QFileInfo(closed).path(); path.startsWith(demo.dir.path());
             path = QFileInfo(path).path())
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(closed).constData(), 0) == 0);
    } else {
        folder = dataSet + u'/' + folder;
    }
    message.replace(QStringLiteral("<f>"), folder);
    const QStringList before = treeState(dataSet);
    const CliRun run =
        runCommandLineWith(words("restore --json") + QStringList{folder}, [&](QProcess& p) {
            if (user)
                p.setChildProcessModifier([uid = *user] {
                    if (::setgid(gid_t(uid)) != 0 || ::setuid(uid) != 0)
                        ::_exit(3);
                });
        });
    // As "nobody", a build folder under a private one (mktemp -d) is out of reach.
    if (user && (run.status == 3 || !run.started))
        QSKIP("the command cannot be run as \"nobody\" from this build folder");
    QCOMPARE(run.status, 1);
    const QJsonObject result =
        run.json().value(QStringLiteral("dataSets")).toArray().at(0).toObject();
    QCOMPARE(result.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
    QCOMPARE(result.value(QStringLiteral("message")).toString(), message);
    QCOMPARE(treeState(dataSet), before);
}

void TestCliUsage::bashCompletion_data() {
    QTest::addColumn<QStringList>("typed"); // after the program's name, as bash splits them
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("a command") << words("ap") << QStringList{QStringLiteral("apply")};
    QTest::newRow("an option") << words("apply --scr") << QStringList{QStringLiteral("--screen")};
    QTest::newRow("a value after '='")
        << words("plan --screen = am") << QStringList{QStringLiteral("ambulance")};
    QTest::newRow("names at --root")
        << QStringList{QStringLiteral("plan"), QStringLiteral("--root"), QStringLiteral("<root>"),
                       QStringLiteral("br")}
        << QStringList{demo::names::plain};
    QTest::newRow("names at the registry's root")
        << words("backups h") << QStringList{demo::names::dictionary};
    QTest::newRow("no names after --all")
        << words("plan --all") + QStringList{QString()} << QStringList();
    QTest::newRow("a name begun with a quote")
        << QStringList{QStringLiteral("backups"), QStringLiteral("\"Har")}
        << QStringList{demo::names::dictionary};
    QTest::newRow("backup folders")
        << QStringList{QStringLiteral("restore"), QStringLiteral("<backups>/copy-custom-data-")}
        << QStringList{QStringLiteral("<backup>")};
}

// The completion script the package ships, run by bash as its completion
// runs it: each word offered comes from the program, names and backup
// folders from the installation.
void TestCliUsage::bashCompletion() {
    QFETCH(QStringList, typed);
    QFETCH(QStringList, offered);
    DemoFixture demo;
    const CliRun apply =
        runCommandLine(words("apply --json --screen ub --type case") + rootArgs(demo.installation) +
                       QStringList{demo::names::plain});
    const QString backup =
        apply.dataSet(demo::names::plain).value(QStringLiteral("backup")).toString();
    QVERIFY(!backup.isEmpty());
    recordRootDataPath(demo.installation.root);
    for (QStringList* list : {&typed, &offered}) {
        for (QString& word : *list) {
            word.replace(QStringLiteral("<root>"), demo.installation.root)
                .replace(QStringLiteral("<backups>"), QFileInfo(backup).path())
                .replace(QStringLiteral("<backup>"), backup);
        }
    }
    QProcess bash;
    bash.start(
        QStringLiteral("bash"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral("source \"$2\"; cli=$1; shift 2; COMP_WORDS=(\"$0\" \"$@\"); "
                                   "COMP_CWORD=$#; _copy_custom_data_cli \"$cli\" "
                                   "\"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\" "
                                   "2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\""),
                    program, commandLineProgram(), QStringLiteral(COMPLETION_SCRIPT)} +
            typed);
    QVERIFY(bash.waitForFinished(30000));
    QCOMPARE(bash.exitCode(), 0);
    QCOMPARE(lines(bash.readAllStandardOutput()), offered);
    recordRootDataPath({});
}

QTEST_MAIN(TestCliUsage)
#include "test_cliusage.moc"
