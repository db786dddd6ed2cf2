#include "base/messages.h"
#include "base/quillfen.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <elf.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace {

// The test program's own headers, to garble a copy of it in known places.
using NativeEhdr = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;

// The caller must make sure that offset plus the size of T lies within bytes, as nothing is
// checked here. data() detaches a shared QByteArray, so patching a copy of the program leaves the
// original bytes alone. T must be exactly the type of the header field, or neighbouring fields are
// overwritten.
template <typename T> void patch(QByteArray& bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// An unreadable file gives the same empty result as an empty one, so callers have to check the
// size or compare the content.
QByteArray readAll(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Expected for executables that are recognised but damaged; both version outputs then stay as
// passed.
const QString versionError = QStringLiteral("Error, attempting to get file version.");

} // namespace

class TestQuillfen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void normalizeFolder_data();
    void normalizeFolder();
    void getFileFolder_data();
    void getFileFolder();
    void getAppFolder();
    void versionInfo_data();
    void versionInfo();
    void appVersion_data();
    void appVersion();
    void rootDataPath_data();
    void rootDataPath();
    void rootDataPathNotText_data();
    void rootDataPathNotText();

private:
    QString writeFile(const QString& name, const QByteArray& bytes);
    // Usable only once initTestCase() has set config; before that the name would resolve against
    // the current folder.
    QString settingsFile() const { return QDir(config).filePath(QStringLiteral("Medisoft.conf")); }
    void writeSettings(const QByteArray& content);

    QTemporaryDir files;
    QString config;
    MessageRecorder messages;
    // Never reset, so that no two writes of the settings file in one run ask for the same time.
    int settingsStamp = 0;
};

void TestQuillfen::initTestCase() {
    QVERIFY(files.isValid());
    // QSettings settles its folders on first use in the process; this proves
    // the redirection took hold before that.
    config = isolateSettings();
    QCOMPARE(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Medisoft"))
                 .fileName(),
             settingsFile());
}

void TestQuillfen::init() {
    messages.messages.clear();
}

// Failure ends the whole program, because QVERIFY returns without a value and cannot stand in a
// function that returns a QString. The file is closed on return, so the caller gets the name of a
// complete file.
QString TestQuillfen::writeFile(const QString& name, const QByteArray& bytes) {
    const QString fileName = files.filePath(name);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(fileName));
    return fileName;
}

void TestQuillfen::writeSettings(const QByteArray& content) {
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
    // QSettings re-reads a file it has seen only when its time stamp or size
    // changed; two writes within one clock tick could share a time stamp.
    const QDateTime stamp(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // The first write asks for one second past midnight, the second for two seconds past, and so
    // on, even if the contents have the same length.
    QVERIFY(file.setFileTime(stamp.addSecs(++settingsStamp), QFileDevice::FileModificationTime));
}

void TestQuillfen::normalizeFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    // A separator added here would turn "no folder" into the root folder.
    QTest::newRow("empty stays empty") << QString() << QString();
    QTest::newRow("separator root") << "/"
                                    << "/";
#ifdef Q_OS_WIN
    QTest::newRow("separator added, upper-cased") << "c:\\data"
                                                  << "C:\\DATA\\";
    QTest::newRow("normal form unchanged") << "C:\\DATA\\"
                                           << "C:\\DATA\\";
#else
    QTest::newRow("separator added") << "/srv/data"
                                     << "/srv/data/";
    QTest::newRow("normal form unchanged") << "/srv/data/"
                                           << "/srv/data/";
    QTest::newRow("letter case kept") << "/srv/MediSoft/Data"
                                      << "/srv/MediSoft/Data/";
    QTest::newRow("relative folder") << "data"
                                     << "data/";
#endif
}

void TestQuillfen::normalizeFolder() {
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QCOMPARE(base::Quillfen::NormalizeFolder(folder), expected);
}

void TestQuillfen::getFileFolder_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");
    // Only the last separator may decide. Cutting at the first "tool" in the text would give
    // "/opt/" here, and "/" in the next row.
    QTest::newRow("folder named like the file") << "/opt/tool/tool"
                                                << "/opt/tool/";
    QTest::newRow("name repeated further up") << "/tool/bin/tool"
                                              << "/tool/bin/";
    QTest::newRow("file in the root") << "/tool"
                                      << "/";
    QTest::newRow("folder already") << "/opt/tool/"
                                    << "/opt/tool/";
    QTest::newRow("dots and spaces") << "/a b/c.d/e.f"
                                     << "/a b/c.d/";
    // QCOMPARE treats a null and an empty QString as equal, so this row accepts either.
    QTest::newRow("bare name") << "tool"
                               << "";
#ifdef Q_OS_WIN
    QTest::newRow("drive and folders") << "C:\\APPS\\COPY\\TOOL.EXE"
                                       << "C:\\APPS\\COPY\\";
    // "C:" means the current folder of the drive; a backslash added to it would name the drive's
    // root instead.
    QTest::newRow("drive only") << "C:TOOL.EXE"
                                << "C:";
#endif
}

void TestQuillfen::getFileFolder() {
    QFETCH(QString, fileName);
    QFETCH(QString, expected);
    QCOMPARE(base::Quillfen::GetFileFolder(fileName), expected);
}

void TestQuillfen::getAppFolder() {
    QCOMPARE(base::Quillfen::GetAppFolder(), QCoreApplication::applicationDirPath() + u'/');
}

// The rows tell three results apart. A readable block fills both outputs; a file without a block,
// executable or not, empties both silently; anything else leaves both as passed. In that last
// group a missing or damaged file also gives a message, but a block under another language key
// does not.
void TestQuillfen::versionInfo_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("fileVersion");
    QTest::addColumn<QString>("productVersion");
    QTest::addColumn<QString>("message");

    // The outputs start filled so that "left as passed" and "set empty" differ.
    const QString kept = QStringLiteral("kept");
    const QByteArray self = readAll(QCoreApplication::applicationFilePath());
    // Catches a failed read, which gives no bytes, and guarantees that the patches below fall
    // inside the header.
    QVERIFY(self.size() > qsizetype(sizeof(NativeEhdr)));

    QTest::newRow("the program") << COPYDATA_PROGRAM << "1.4.2.0"
                                 << "1.0.0.0" << QString();
    QTest::newRow("this test program") << QCoreApplication::applicationFilePath() << "1.4.2.0"
                                       << "1.0.0.0" << QString();
    const QString missing = files.filePath(QStringLiteral("absent.exe"));
    QTest::newRow("missing file") << missing << kept << kept
                                  << QStringLiteral("Unable to find ") + missing;
    QTest::newRow("folder, not a file")
        << files.path() << kept << kept << QStringLiteral("Unable to find ") + files.path();
    QTest::newRow("text file") << writeFile(QStringLiteral("readme.txt"), "FileVersion 1.0\n") << ""
                               << "" << QString();
    QTest::newRow("program without block") << QUILLFEN_PLAIN_ELF << ""
                                           << "" << QString();
    QTest::newRow("another language key") << QUILLFEN_FOREIGN_ELF << kept << kept << QString();

    // The first EI_NIDENT bytes still mark the file as ELF, so unlike the text file above it
    // counts as damaged and not as a file without versions.
    QTest::newRow("cut inside the header")
        << writeFile(QStringLiteral("ident.elf"), self.left(EI_NIDENT)) << kept << kept
        << versionError;
    QTest::newRow("cut in half") << writeFile(QStringLiteral("half.elf"),
                                              self.left(self.size() / 2))
                                 << kept << kept << versionError;

    // The largest possible offset also catches a range check that adds before it compares: with
    // 64-bit offsets and 64-byte entries, the end of the first entry wraps round to 63, which
    // looks like a place inside the file.
    QByteArray farTable = self;
    patch(farTable, offsetof(NativeEhdr, e_shoff),
          decltype(NativeEhdr::e_shoff)(std::numeric_limits<decltype(NativeEhdr::e_shoff)>::max()));
    QTest::newRow("section table past the end")
        << writeFile(QStringLiteral("table.elf"), farTable) << kept << kept << versionError;

    // SHN_LORESERVE - 1 is 65279, the highest number below the range ELF reserves for special
    // meanings, so it is taken literally. At 64 bytes an entry the table would need 4177856 bytes
    // from its start, far more than follows it.
    QByteArray manySections = self;
    patch(manySections, offsetof(NativeEhdr, e_shnum),
          decltype(NativeEhdr::e_shnum)(SHN_LORESERVE - 1));
    QTest::newRow("section count past the end")
        << writeFile(QStringLiteral("count.elf"), manySections) << kept << kept << versionError;

    // The section count stays correct here, so only the index of the name table is out of range.
    QByteArray badNames = self;
    patch(badNames, offsetof(NativeEhdr, e_shstrndx),
          decltype(NativeEhdr::e_shstrndx)(SHN_LORESERVE - 1));
    QTest::newRow("name table past the count")
        << writeFile(QStringLiteral("names.elf"), badNames) << kept << kept << versionError;

    // Assembled from pieces so that only the section itself holds it whole.
    const QByteArray table = QByteArrayLiteral("StringFileInfo\\040904E4\\");
    // Two entries, each a key, a NUL, the value and a closing NUL. The NULs are added as single
    // characters because a C string operand would end at a NUL inside it. The versions must match
    // those expected in the first rows, or the search below finds nothing.
    const QByteArray block = table + "FileVersion" + '\0' + "1.4.2.0" + '\0' + table +
                             "ProductVersion" + '\0' + "1.0.0.0" + '\0';
    const qsizetype at = self.indexOf(block);
    // The block must occur exactly once. With a second occurrence the change below could hit bytes
    // that are not the section's, and the row would prove nothing.
    QVERIFY(at > 0);
    QCOMPARE(self.lastIndexOf(block), at);
    QByteArray unterminated = self;
    // Overwrites the NUL that closes the product version. The file version before it is still
    // intact, yet the row expects both outputs untouched: a damaged block must not deliver half a
    // result.
    unterminated[at + block.size() - 1] = 'x';
    QTest::newRow("block entry unterminated")
        << writeFile(QStringLiteral("block.elf"), unterminated) << kept << kept << versionError;
}

void TestQuillfen::versionInfo() {
    QFETCH(QString, fileName);
    QFETCH(QString, fileVersion);
    QFETCH(QString, productVersion);
    QFETCH(QString, message);

    QString gotFile = QStringLiteral("kept");
    QString gotProduct = QStringLiteral("kept");
    base::Quillfen::GetVersionInfo(fileName, gotFile, gotProduct, messages);
    QCOMPARE(gotFile, fileVersion);
    QCOMPARE(gotProduct, productVersion);
    QCOMPARE(messages.messages, message.isEmpty() ? QStringList() : QStringList{message});
}

void TestQuillfen::appVersion_data() {
    QTest::addColumn<QString>("asker");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");
    // The asker is the running program; empty: this test program itself.
    QTest::newRow("empty: this test program") << QString() << QString() << "1.4.2.0";
    QTest::newRow("the program") << QString() << COPYDATA_PROGRAM << "1.4.2.0";
    QTest::newRow("program without block") << QString() << QUILLFEN_PLAIN_ELF << "";
    // GetVersionInfo() leaves its outputs as passed for this file, but here the caller must get an
    // empty text.
    QTest::newRow("another language key") << QString() << QUILLFEN_FOREIGN_ELF << "";
    QTest::newRow("empty: a running program without block") << QUILLFEN_ASKER << QString() << "";
    QTest::newRow("that program asking for the program")
        << QUILLFEN_ASKER << COPYDATA_PROGRAM << "1.4.2.0";
}

void TestQuillfen::appVersion() {
    QFETCH(QString, asker);
    QFETCH(QString, fileName);
    QFETCH(QString, expected);
    if (asker.isEmpty()) {
        QCOMPARE(base::Quillfen::GetAppVersion(fileName, messages), expected);
        QCOMPARE(messages.messages, QStringList());
        return;
    }
    QProcess child;
    child.start(asker, fileName.isEmpty() ? QStringList() : QStringList{fileName});
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Its whole output: the version, and no message.
    QCOMPARE(QString::fromLocal8Bit(child.readAllStandardOutput()),
             QStringLiteral("version: ") + expected + u'\n');
}

// QSettings keeps keys without a group under [General] and writes a space in a key as %20, so
// these lines set "Root Data Path". The contents are raw file text, with QSettings' own quoting
// and escapes.
void TestQuillfen::rootDataPath_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text") << true << QByteArray("[General]\nRoot%20Data%20Path=/srv/medisoft\n")
                          << "/srv/medisoft";
    QTest::newRow("no settings file") << false << QByteArray() << "";
    QTest::newRow("empty value") << true << QByteArray("[General]\nRoot%20Data%20Path=\n") << "";
    QTest::newRow("other value only") << true << QByteArray("[General]\nData%20Path=/srv\n") << "";
    QTest::newRow("value in another group")
        << true << QByteArray("[Medisoft]\nRoot%20Data%20Path=/srv\n") << "";
    // Without the quotes QSettings would split the value at the comma into a list, which is
    // refused as in the "list" row further down.
    QTest::newRow("quoted comma is text")
        << true << QByteArray("[General]\nRoot%20Data%20Path=\"/srv/a, b\"\n") << "/srv/a, b";
    // The file holds a backslash and a zero, which QSettings turns into a NUL character; the
    // result must stop before it.
    QTest::newRow("text up to its NUL")
        << true << QByteArray("[General]\nRoot%20Data%20Path=/srv/data\\0rest\n") << "/srv/data";
}

void TestQuillfen::rootDataPath() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    if (exists)
        writeSettings(content);
    else
        QFile::remove(settingsFile());

    QCOMPARE(base::Quillfen::GetRootDataPath(), expected);
    QCOMPARE(QFile::exists(settingsFile()), exists);
    if (exists)
        QCOMPARE(readAll(settingsFile()), content);
}

// Each value is one that QSettings decodes to something other than a single text.
void TestQuillfen::rootDataPathNotText_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("list") << QByteArray("/srv/a, /srv/b");
    QTest::newRow("byte array") << QByteArray("@ByteArray(/srv/medisoft)");
    QTest::newRow("variant") << QByteArray("@Variant(\\0\\0\\0\\xe\\0%\\x84\\xe3)");
    // The key is present but holds no valid value, which must raise the error; an absent key gives
    // an empty text instead, as "other value only" shows.
    QTest::newRow("invalid") << QByteArray("@Invalid()");
    QTest::newRow("rectangle") << QByteArray("@Rect(1 2 3 4)");
}

void TestQuillfen::rootDataPathNotText() {
    QFETCH(QByteArray, value);
    writeSettings("[General]\nRoot%20Data%20Path=" + value + '\n');
    try {
        base::Quillfen::GetRootDataPath();
        QFAIL("a value that is not a text was accepted");
    } catch (const std::runtime_error& error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Invalid data type for 'Root Data Path'"));
    }
}

// Creates a QCoreApplication, which the tests need for the program's own path, and requires no
// display.
QTEST_GUILESS_MAIN(TestQuillfen)
#include "test_quillfen.moc"
