// A server's messages as it wrote them: libpq's message in two lines
// ("...Connection refused" and "\tIs the server running...") keeps its line
// break in the window's message box and in the JSON, is one line of a text
// report, and is never shown with replacement characters.
#include "tests/support/copyfixture.h"
#include "tests/support/pgcluster.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString unreachable = QStringLiteral("Unreachable Practice");
const QRegularExpression twoLines(QStringLiteral("Connection refused\\n\\s*Is the server running"));

} // namespace

class TestServerMessages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void commandLine_data();
    void commandLine();
    void messageBox();

private:
    std::unique_ptr<DemoFixture> m_files;
    QString m_closedServer; // 127.0.0.1:PORT, where nothing listens
};

void TestServerMessages::initTestCase() {
    isolateSettings();
    try {
        m_closedServer = QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort());
        m_files = std::make_unique<DemoFixture>();
        listDataSet(m_files->installation.root, unreachable,
                    QStringLiteral("postgresql://%1/medisoft/GONE").arg(m_closedServer));
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    // The program may try it: the message is the server's, not the refusal.
    setTrustedServers(m_closedServer);
}

void TestServerMessages::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("json");
    const QStringList closedRoot{QStringLiteral("--root"),
                                 QStringLiteral("postgresql://%1/medisoft").arg(m_closedServer)};
    QTest::newRow("the root, text") << QStringList{QStringLiteral("list")} + closedRoot << false;
    QTest::newRow("the root, JSON")
        << QStringList{QStringLiteral("list"), QStringLiteral("--json")} + closedRoot << true;
    QTest::newRow("a data set, text")
        << QStringList{QStringLiteral("plan"),   QStringLiteral("--screen"), QStringLiteral("ub"),
                       QStringLiteral("--type"), QStringLiteral("case"),     unreachable}
        << false;
    QTest::newRow("a data set, JSON")
        << QStringList{QStringLiteral("list"), QStringLiteral("--json")} << true;
}

void TestServerMessages::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(bool, json);
    const CliRun run = runCommandLine(args);
    QCOMPARE(run.status, 1);
    const QString printed = QString::fromUtf8(run.out + run.err);
    QVERIFY2(!printed.contains(QChar(QChar::ReplacementCharacter)), qPrintable(printed));
    if (json) {
        const QJsonObject document = run.json();
        const QString message =
            document.contains(QStringLiteral("message"))
                ? document.value(QStringLiteral("message")).toString()
                : run.dataSet(unreachable).value(QStringLiteral("message")).toString();
        QVERIFY2(message.contains(twoLines), qPrintable(message));
        return;
    }
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("^.*Connection refused.*$"),
                           QRegularExpression::MultilineOption)
            .match(printed);
    QVERIFY2(line.hasMatch() && line.captured().contains(
                                    QLatin1String("Connection refused Is the server running")),
             qPrintable(printed));
}

// Through the real message box, as the window's failure handler shows it.
void TestServerMessages::messageBox() {
    recordRootDataPath(QStringLiteral("postgresql://%1/medisoft").arg(m_closedServer));
    const auto restoreRoot = qScopeGuard([&] { recordRootDataPath(m_files->installation.root); });
    windows::MessageBoxes boxes;
    CopyWindow copy(boxes);
    QStringList shown;
    const auto answering = answerMessageBoxes(shown);
    QTest::mouseClick(copy.get<QPushButton>("Button3"), Qt::LeftButton);
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(twoLines), qPrintable(shown.first()));
    QVERIFY(!shown.first().contains(QChar(QChar::ReplacementCharacter)));
}

QTEST_MAIN(TestServerMessages)
#include "test_servermessages.moc"
