#include "demo/practicedemo.h"
#include "engine/engineerror.h"
#include "engine/query.h"
#include "engine/tablefiles.h"
#include "tests/support/copyfixture.h"
#include "tests/support/testsupport.h"
#include "windows/datasetmodel.h"
#include "windows/frmChoosePracticefrm.h"
#include "windows/logindialog.h"
#include "windows/pathdelegate.h"

#include <numeric>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {
// A root data folder whose MWDBLIST holds exactly these (name, path) rows,
// its two columns spelt as given.
void writeDataSetList(const QString& root, const QList<QPair<QString, QString>>& rows,
                      const QString& nameColumn = QStringLiteral("Dataset Name"),
                      const QString& pathColumn = QStringLiteral("Data Path")) {
    engine::TableFiles::createFreeTable(root, QStringLiteral("MWDBLIST"),
                                        {{nameColumn, "Char(60)"}, {pathColumn, "Char(255)"}});
    engine::Connection conn;
    conn.setPath(root);
    engine::Query insert(conn);
    insert.setSql({QStringLiteral("Insert Into MWDBLIST Values (:name, :path)")});
    for (const auto& [name, path] : rows) {
        insert.setParam(QStringLiteral("name"), name);
        insert.setParam(QStringLiteral("path"), path);
        insert.execSql();
    }
}

// Sets an entry's name and path in MWDBLIST, bound, never spliced in.
void setListEntry(const QString& root, const QString& from, const QString& name,
                  const QString& path) {
    engine::Connection conn;
    conn.setPath(root);
    engine::Query update(conn);
    update.setSql({QStringLiteral("Update MWDBLIST Set \"Dataset Name\" = :name, "
                                  "\"Data Path\" = :path Where \"Dataset Name\" = :from")});
    update.setParam(QStringLiteral("name"), name);
    update.setParam(QStringLiteral("path"), path);
    update.setParam(QStringLiteral("from"), from);
    update.execSql();
}

// A root data folder whose MWDBLIST holds these rows of "Dataset Name",
// "Data Path" and "Practice Type".
void writePracticeList(const QString& root, const QList<QStringList>& rows) {
    engine::TableFiles::createFreeTable(root, QStringLiteral("MWDBLIST"),
                                        {{QStringLiteral("Dataset Name"), "Char(60)"},
                                         {QStringLiteral("Data Path"), "Char(255)"},
                                         {QStringLiteral("Practice Type"), "Char(20)"}});
    engine::Connection conn;
    conn.setPath(root);
    engine::Query insert(conn);
    insert.setSql({QStringLiteral("Insert Into MWDBLIST Values (:name, :path, :type)")});
    for (const QStringList& row : rows) {
        insert.setParam(QStringLiteral("name"), row.at(0));
        insert.setParam(QStringLiteral("path"), row.at(1));
        insert.setParam(QStringLiteral("type"), row.at(2));
        insert.execSql();
    }
}

// The five demo practices, their folders under FOLDER.
QList<QStringList> practicesUnder(const QString& folder) {
    QList<QStringList> rows;
    for (const auto& [name, schema, type] :
         {std::tuple("Aspen Pediatrics", "ASPEN", "Pediatrics"),
          std::tuple("Brookside Family Practice", "BROOKSIDE", "Family practice"),
          std::tuple("Harbor Ambulance Service", "HARBOR", "Ambulance"),
          std::tuple("Lakeview Clinic", "LAKEVIEW", "Internal medicine"),
          std::tuple("Summit Medical Group", "SUMMIT", "Multi-specialty")})
        rows << QStringList{QLatin1String(name), folder + QLatin1String(schema),
                            QLatin1String(type)};
    return rows;
}

// The cell's own text as the grid lays it out, whatever a style then cuts.
int contentWidth(QTableView* grid, int column) {
    return std::max(static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column),
                    grid->horizontalHeader()->sectionSizeHint(column));
}
} // namespace

class TestChooser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void listsDataSetsSortedByName_data();
    void listsDataSetsSortedByName();
    void okReturnsTheCurrentRow();
    void doubleClickReturnsTheRow();
    void cancelAndCloseBoxReturnNothing_data();
    void cancelAndCloseBoxReturnNothing();
    void cancelCaption_data();
    void cancelCaption();
    void okOnEmptyListReturnsNothing();
    void practiceName_data();
    void practiceName();
    void listColumnsInAnyLetterCase_data();
    void listColumnsInAnyLetterCase();
    void paddedValuesTrimmed_data();
    void paddedValuesTrimmed();
    void cellsAndLoginShowPlainText();
    void passwordInAPathMasked();
    void columnsFitTheGrid_data();
    void columnsFitTheGrid();
    void pathsKeepTheirLastPart_data();
    void pathsKeepTheirLastPart();
    void loginOpensOverTheChooser_data();
    void loginOpensOverTheChooser();
    void unreachableRootFailsBeforeTheDialog_data();
    void unreachableRootFailsBeforeTheDialog();

private:
    std::unique_ptr<DemoFixture> m_fixture;
    // Points into m_fixture, so it is valid only as long as that object lives.
    const demo::Installation* m_demo = nullptr;
    std::unique_ptr<DemoFixture> m_onServer; // built on first use
};

void TestChooser::initTestCase() {
    // Comes before anything else so that the root folder recorded by the tests lands in a
    // temporary place and not in the user's own settings.
    isolateSettings();
    m_fixture = std::make_unique<DemoFixture>();
    m_demo = &m_fixture->installation;
}

void TestChooser::listsDataSetsSortedByName_data() {
    QTest::addColumn<Engine>("engine");
    for (const Engine engine : engines)
        engineRow(engine, "demo installation");
}

// A server asks for the login once, as the list opens; table files in
// folders without a dictionary ask for none.
void TestChooser::listsDataSetsSortedByName() {
    QFETCH(Engine, engine);
    if (engine == Engine::Server && !m_onServer)
        m_onServer = std::make_unique<DemoFixture>(Engine::Server);
    const demo::Installation& installation =
        engine == Engine::Server ? m_onServer->installation : *m_demo;
    recordRootDataPath(installation.root);
    windows::TfrmChoosePractice chooser;
    int asked = 0;
    chooser.AdsConnectionRootDataPath.setLoginProvider(
        [&](const QString& path) {
            ++asked;
            return windows::askLogin(&chooser, path);
        },
        true);
    QStringList shown;
    int columns = 0;
    const auto watcher1 = whenModalAfterLogin([&](QWidget*) {
        windows::DatasetModel* model = chooser.model();
        columns = model->columnCount();
        for (int row = 0; row < model->rowCount(); ++row)
            shown << model->text(row, QStringLiteral("Dataset Name"));
        QVERIFY(chooser.AdsConnectionRootDataPath.isConnected());
        chooser.Button2Click();
    });
    QString name, path;
    chooser.ChoosePractice(false, name, path);
    QCOMPARE(asked, engine == Engine::Server ? 1 : 0);
    QStringList expected;
    for (const demo::DataSetInfo& info : installation.dataSets)
        expected << info.name;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shown, expected);
    QVERIFY(columns >= 3);
    QVERIFY(!chooser.AdsConnectionRootDataPath.isConnected());
}

void TestChooser::okReturnsTheCurrentRow() {
    recordRootDataPath(m_demo->root);
    windows::TfrmChoosePractice chooser;
    const auto watcher2 = whenModal([&](QWidget*) {
        auto* grid = child<QTableView>(&chooser, "DBGrid1");
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QTest::mouseClick(child<QPushButton>(&chooser, "Button1"), Qt::LeftButton);
    });
    QString name, path;
    chooser.ChoosePractice(false, name, path);
    QStringList sorted;
    for (const demo::DataSetInfo& info : m_demo->dataSets)
        sorted << info.name;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(name, sorted.at(1));
    QCOMPARE(path, m_demo->dataSet(name).folder);
}

void TestChooser::doubleClickReturnsTheRow() {
    recordRootDataPath(m_demo->root);
    windows::TfrmChoosePractice chooser;
    QString clicked;
    const auto watcher3 = whenModal([&](QWidget*) {
        auto* grid = child<QTableView>(&chooser, "DBGrid1");
        const QModelIndex index = grid->model()->index(2, 0);
        clicked = chooser.model()->text(2, QStringLiteral("Dataset Name"));
        const QPoint at = grid->visualRect(index).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    });
    QString name, path;
    chooser.ChoosePractice(false, name, path);
    QCOMPARE(name, clicked);
    QCOMPARE(path, m_demo->dataSet(clicked).folder);
}

void TestChooser::cancelAndCloseBoxReturnNothing_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("cancel") << false;
    QTest::newRow("close box") << true;
}

void TestChooser::cancelAndCloseBoxReturnNothing() {
    QFETCH(bool, closeBox);
    recordRootDataPath(m_demo->root);
    windows::TfrmChoosePractice chooser;
    // A first choice, then a second use that is cancelled: nothing comes back.
    const auto watcher4 = whenModal([&](QWidget*) { chooser.Button1Click(); });
    QString name, path;
    chooser.ChoosePractice(false, name, path);
    QVERIFY(!path.isEmpty());

    const auto watcher5 = whenModal([&](QWidget* modal) {
        if (closeBox)
            modal->close();
        else
            QTest::mouseClick(child<QPushButton>(&chooser, "Button2"), Qt::LeftButton);
    });
    chooser.ChoosePractice(false, name, path);
    QCOMPARE(name, QString());
    QCOMPARE(path, QString());
    QVERIFY(!chooser.AdsConnectionRootDataPath.isConnected());
}

void TestChooser::cancelCaption_data() {
    QTest::addColumn<bool>("exitMode");
    QTest::addColumn<QString>("caption");
    QTest::newRow("cancel") << false << "&Cancel";
    QTest::newRow("exit") << true << "&Exit";
}

void TestChooser::cancelCaption() {
    QFETCH(bool, exitMode);
    QFETCH(QString, caption);
    recordRootDataPath(m_demo->root);
    windows::TfrmChoosePractice chooser;
    QString shown;
    const auto watcher6 = whenModal([&](QWidget*) {
        shown = child<QPushButton>(&chooser, "Button2")->text();
        chooser.Button2Click();
    });
    QString name = QStringLiteral("x"), path = QStringLiteral("y");
    chooser.ChoosePractice(exitMode, name, path);
    QCOMPARE(shown, caption);
    QCOMPARE(chooser.FExitMode, exitMode);
    QCOMPARE(path, QString());
}

void TestChooser::okOnEmptyListReturnsNothing() {
    QTemporaryDir root;
    writeDataSetList(root.path(), {});
    recordRootDataPath(root.path());
    windows::TfrmChoosePractice chooser;
    const auto watcher7 = whenModal([&](QWidget*) { chooser.Button1Click(); });
    QString name = QStringLiteral("x"), path = QStringLiteral("y");
    chooser.ChoosePractice(false, name, path);
    QCOMPARE(name, QString());
    QCOMPARE(path, QString());
}

void TestChooser::practiceName_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("exact") << "/data/brookside"
                           << "Brookside";
    QTest::newRow("other case") << "/DATA/BROOKSIDE"
                                << "Brookside";
    // Paths are compared as text apart from letter case, so "/data/brookside/" is not the folder
    // listed as "/data/Brookside".
    QTest::newRow("trailing separator does not match") << "/data/brookside/"
                                                       << "Dataset name not found.";
    // "/data/shared" equals the paths of both First and Second once letter case is ignored, and
    // the later one is returned.
    QTest::newRow("last match wins") << "/data/shared"
                                     << "Second";
    QTest::newRow("not found") << "/data/nowhere"
                               << "Dataset name not found.";
}

void TestChooser::practiceName() {
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    QTemporaryDir root;
    writeDataSetList(root.path(), {{QStringLiteral("Brookside"), QStringLiteral("/data/Brookside")},
                                   {QStringLiteral("First"), QStringLiteral("/data/shared")},
                                   {QStringLiteral("Second"), QStringLiteral("/DATA/Shared")}});
    recordRootDataPath(root.path());
    windows::TfrmChoosePractice chooser;
    QCOMPARE(chooser.GetPracticeName(folder), expected);
    QVERIFY(!chooser.AdsConnectionRootDataPath.isConnected());
}

void TestChooser::listColumnsInAnyLetterCase_data() {
    QTest::addColumn<QString>("nameColumn");
    QTest::addColumn<QString>("pathColumn");
    QTest::newRow("upper case") << "DATASET NAME"
                                << "DATA PATH";
    QTest::newRow("lower case") << "dataset name"
                                << "data path";
    QTest::newRow("mixed") << "DataSet NAME"
                           << "data Path";
}

void TestChooser::listColumnsInAnyLetterCase() {
    QFETCH(QString, nameColumn);
    QFETCH(QString, pathColumn);
    QTemporaryDir root;
    writeDataSetList(root.path(),
                     {{QStringLiteral("Brookside"), QStringLiteral("/data/Brookside")},
                      {QStringLiteral("Aspen"), QStringLiteral("/data/Aspen")}},
                     nameColumn, pathColumn);
    recordRootDataPath(root.path());
    windows::TfrmChoosePractice chooser;
    const auto watcher = whenModal([&](QWidget*) {
        auto* grid = child<QTableView>(&chooser, "DBGrid1");
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QTest::mouseClick(child<QPushButton>(&chooser, "Button1"), Qt::LeftButton);
    });
    QString name, path;
    chooser.ChoosePractice(false, name, path);
    QCOMPARE(name, QStringLiteral("Brookside"));
    QCOMPARE(path, QStringLiteral("/data/Brookside"));
    QCOMPARE(chooser.GetPracticeName(QStringLiteral("/data/aspen")), QStringLiteral("Aspen"));
}

void TestChooser::paddedValuesTrimmed_data() {
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("lead");        // spaces before the name: its own
    QTest::addColumn<bool>("dictionaryFile"); // the path names the dictionary file
    QTest::newRow("files") << demo::names::plain << "" << false;
    QTest::newRow("a name with leading spaces") << demo::names::plain << "  " << false;
    QTest::newRow("a dictionary") << demo::names::dictionary << "" << false;
    QTest::newRow("the dictionary file as the path") << demo::names::dictionary << "" << true;
}

// MWDBLIST's "Dataset Name" and "Data Path" padded with spaces to the
// widths of their fields, as fixed-width fields hold them: the chooser hands
// both back without those spaces (the spaces before a name are its own),
// GetPracticeName finds the entry, and the window's Copy goes into it.
void TestChooser::paddedValuesTrimmed() {
    QFETCH(QString, dataSet);
    QFETCH(QString, lead);
    QFETCH(bool, dictionaryFile);
    DemoFixture demo;
    const demo::DataSetInfo info = demo.installation.dataSet(dataSet);
    const QString name = lead + info.name;
    const QString path = dictionaryFile ? info.folder + QStringLiteral("/MWDDF.ADD") : info.folder;
    setListEntry(demo.installation.root, info.name, name.leftJustified(60),
                 path.leftJustified(255));
    {
        windows::TfrmChoosePractice chooser;
        const auto watcher = whenModal([&](QWidget*) {
            auto* grid = child<QTableView>(&chooser, "DBGrid1");
            for (int row = 0; row < chooser.model()->rowCount(); ++row) {
                if (chooser.model()->text(row, QStringLiteral("Dataset Name")).trimmed() ==
                    info.name)
                    grid->setCurrentIndex(chooser.model()->index(row, 0));
            }
            chooser.Button1Click();
        });
        QString chosenName, chosenPath;
        chooser.ChoosePractice(false, chosenName, chosenPath);
        QCOMPARE(chosenName, name);
        QCOMPARE(chosenPath, path);
        QCOMPARE(chooser.GetPracticeName(path), name);
    }
    CopyWindow program;
    program.copyInto(name.leftJustified(60));
    QCOMPARE(program.messages.messages, QStringList{QStringLiteral("Copy Complete")});
    QCOMPARE(program.label("Label3"), QStringLiteral("Data Set Name: ") + name);
    const QString connectionPath =
        info.dictionary ? info.folder + QStringLiteral("/MWDDF.ADD") : info.folder;
    QCOMPARE(program.label("Label4"), QStringLiteral("Data Path: ") + connectionPath);
    QCOMPARE(screenRows(connectionPath,
                        screenId(connectionPath, base::product::institutionalUb.description, 2)),
             screenRows(demo.installation.masterFolder, 4));
}

void TestChooser::cellsAndLoginShowPlainText() {
    const QString name = QStringLiteral("<b>Bold</b> & Co");
    const QString path = QStringLiteral("<i>/data</i>/Bold &amp; Co");
    QTemporaryDir root;
    writeDataSetList(root.path(), {{name, path}});
    recordRootDataPath(root.path());
    windows::TfrmChoosePractice chooser;
    // What the grid shows of each cell when the pointer rests on it.
    QStringList tips;
    const auto watcher = whenModal([&](QWidget*) {
        auto* grid = child<QTableView>(&chooser, "DBGrid1");
        for (int column = 0; column < 2; ++column) {
            const QPoint at = grid->visualRect(grid->model()->index(0, column)).center();
            QHelpEvent event(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &event);
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
                    tips << shownText(qobject_cast<QLabel*>(widget));
            }
        }
        chooser.Button2Click();
    });
    QString chosenName, chosenPath;
    chooser.ChoosePractice(false, chosenName, chosenPath);
    QCOMPARE(tips, (QStringList{name, path}));

    // The login prompt names the dictionary as it is.
    QString prompt;
    const auto loginWatcher = whenModal([&](QWidget* modal) {
        for (const QLabel* label : modal->findChildren<QLabel*>()) {
            if (label->text().startsWith(QLatin1String("Log in to")))
                prompt = shownText(label);
        }
        qobject_cast<QDialog*>(modal)->reject();
    });
    QVERIFY(!windows::askLogin(&chooser, path + QStringLiteral("/MWDDF.ADD")).has_value());
    QCOMPARE(prompt, QStringLiteral("Log in to ") + path + QStringLiteral("/MWDDF.ADD"));
}

// A password written into a server path is no part of what the grid shows,
// nor of its tooltip; the path handed back is the entry's as it stands.
void TestChooser::passwordInAPathMasked() {
    const QString path = QStringLiteral("postgresql://clerk:kelpmint@srv/medisoft/BRO");
    QTemporaryDir root;
    writeDataSetList(root.path(), {{QStringLiteral("Brookside"), path}});
    recordRootDataPath(root.path());
    windows::TfrmChoosePractice chooser;
    QStringList shown;
    const auto watcher = whenModal([&](QWidget*) {
        const QAbstractItemModel* model = child<QTableView>(&chooser, "DBGrid1")->model();
        for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
            shown << model->index(0, 1).data(role).toString();
        chooser.Button1Click();
    });
    QString chosenName, chosenPath;
    chooser.ChoosePractice(false, chosenName, chosenPath);
    QCOMPARE(shown.first(), QStringLiteral("postgresql://clerk:***@srv/medisoft/BRO"));
    QVERIFY2(!shown.last().contains(QLatin1String("kelpmint")), qPrintable(shown.last()));
    QCOMPARE(chosenPath, path);
}

void TestChooser::columnsFitTheGrid_data() {
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<bool>("cut");      // whether the values do not all fit whole
    QTest::addColumn<bool>("pathsCut"); // whether some path is shown shortened
    QTest::newRow("short values") << QList<QStringList>{{"Aspen", "/data/ASPEN", "Pediatrics"},
                                                        {"Summit", "/data/SUMMIT", "Clinic"}}
                                  << false << false;
    QTest::newRow("folders") << practicesUnder(QStringLiteral("/srv/medisoft/practices/")) << true
                             << true;
    QTest::newRow("a server") << practicesUnder(
                                     QStringLiteral("postgresql://db.example.org:5432/medisoft/"))
                              << true << true;
    QTest::newRow("a long name")
        << QList<QStringList>{{"Brookside Family Practice and the Associated Clinics of the Shore",
                               "/data/BROOKSIDE", "Family practice"}}
        << true << false;
    QList<QStringList> many = practicesUnder(QStringLiteral("/srv/medisoft/practices/"));
    many += practicesUnder(QStringLiteral("/srv/medisoft/practices/old/"));
    QTest::newRow("more rows than the grid shows") << many << true << true;
}

// Every column is in sight, as wide as its widest value while they all
// fit; else the widest give way, to one common width, and are elided in the
// middle. The path of each row keeps its last part, which tells one data set
// from the next; the tooltip holds each value whole.
void TestChooser::columnsFitTheGrid() {
    QFETCH(QList<QStringList>, rows);
    QFETCH(bool, cut);
    QFETCH(bool, pathsCut);
    QTemporaryDir root;
    writePracticeList(root.path(), rows);
    recordRootDataPath(root.path());
    windows::TfrmChoosePractice chooser;
    // Read while the chooser is shown, checked once it is closed.
    int room = 0;
    bool scrollsAcross = true, scrollsDown = false;
    QList<int> widths, contents;
    QStringList paths, shown, tips;
    Qt::TextElideMode elide = Qt::ElideNone;
    const auto watcher = whenModal([&](QWidget*) {
        auto* grid = child<QTableView>(&chooser, "DBGrid1");
        QCoreApplication::processEvents();
        room = grid->viewport()->width();
        scrollsAcross = grid->horizontalScrollBar()->isVisible();
        scrollsDown = grid->verticalScrollBar()->isVisible();
        elide = grid->textElideMode();
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            widths << grid->columnWidth(c);
            contents << contentWidth(grid, c);
        }
        const auto* delegate = qobject_cast<windows::PathDelegate*>(grid->itemDelegateForColumn(1));
        for (int row = 0; delegate && row < grid->model()->rowCount(); ++row) {
            const QModelIndex index = grid->model()->index(row, 1);
            QStyleOptionViewItem option;
            option.initFrom(grid->viewport());
            option.widget = grid;
            option.rect = grid->visualRect(index);
            paths << index.data().toString();
            shown << delegate->shownText(option, index);
            tips << index.data(Qt::ToolTipRole).toString();
        }
        chooser.Button2Click();
    });
    QString name, path;
    chooser.ChoosePractice(false, name, path);

    QCOMPARE(widths.size(), 3);
    QVERIFY(!scrollsAcross);
    QCOMPARE(scrollsDown, rows.size() > 8);
    const int total = std::accumulate(widths.cbegin(), widths.cend(), 0);
    QVERIFY2(total <= room, qPrintable(QStringLiteral("%1 of %2").arg(total).arg(room)));
    QList<int> givenWay;
    for (int c = 0; c < widths.size(); ++c) {
        if (widths.at(c) < contents.at(c))
            givenWay << widths.at(c);
    }
    QCOMPARE(!givenWay.isEmpty(), cut);
    if (!givenWay.isEmpty()) {
        // To one common width, no narrower than a share of the grid, and
        // what stays whole is no wider.
        QVERIFY(std::ranges::all_of(givenWay, [&](int w) { return w == givenWay.constFirst(); }));
        QVERIFY(givenWay.constFirst() >= room / int(widths.size()) - int(widths.size()));
        for (int c = 0; c < widths.size(); ++c)
            QVERIFY(widths.at(c) < contents.at(c) || contents.at(c) <= givenWay.constFirst());
    }
    QCOMPARE(elide, Qt::ElideMiddle);
    QCOMPARE(paths.size(), rows.size());
    for (int row = 0; row < paths.size(); ++row) {
        const QString& whole = paths.at(row);
        QVERIFY2(shown.at(row).endsWith(whole.mid(whole.lastIndexOf(u'/'))),
                 qPrintable(shown.at(row)));
        if (widths.at(1) >= contents.at(1))
            QCOMPARE(shown.at(row), whole);
        QCOMPARE(tips.at(row), Qt::convertFromPlainText(whole));
    }
    QCOMPARE(shown != paths, pathsCut);
}

void TestChooser::pathsKeepTheirLastPart_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("room");  // the text whose width the path is cut to
    QTest::addColumn<QString>("start"); // what the cut path begins with
    QTest::addColumn<QString>("end");   // and ends with
    QTest::newRow("fits") << "/srv/BROOKSIDE"
                          << "/srv/BROOKSIDE"
                          << "/srv/BROOKSIDE"
                          << "/srv/BROOKSIDE";
    QTest::newRow("a folder") << "/srv/medisoft/practices/BROOKSIDE"
                              << "/srv/m\u2026/BROOKSIDE"
                              << "/srv"
                              << "\u2026/BROOKSIDE";
    QTest::newRow("a server") << "postgresql://db.example.org:5432/medisoft/BRO"
                              << "postgresql\u2026/BRO"
                              << "postgres"
                              << "\u2026/BRO";
    QTest::newRow("a trailing separator") << "/srv/medisoft/practices/BROOKSIDE/"
                                          << "/srv/m\u2026/BROOKSIDE/"
                                          << "/srv"
                                          << "\u2026/BROOKSIDE/";
    QTest::newRow("separated by backslashes") << "C:\\Medisoft\\Data\\BROOKSIDE"
                                              << "C:\\M\u2026\\BROOKSIDE"
                                              << "C:"
                                              << "\u2026\\BROOKSIDE";
    // Too narrow for the last part: the middle of the whole goes.
    QTest::newRow("a last part wider than the room") << "/srv/medisoft/BROOKSIDE"
                                                     << "/srv\u2026SIDE"
                                                     << "/s"
                                                     << "IDE";
}

void TestChooser::pathsKeepTheirLastPart() {
    QFETCH(QString, path);
    QFETCH(QString, room);
    QFETCH(QString, start);
    QFETCH(QString, end);
    const QFontMetrics metrics(QApplication::font());
    const int width = metrics.horizontalAdvance(room);
    const QString shown = windows::elidedPath(path, metrics, width);
    QVERIFY2(shown.startsWith(start) && shown.endsWith(end), qPrintable(shown));
    QVERIFY(metrics.horizontalAdvance(shown) <= width);
    QCOMPARE(shown == path, path == room);
}

void TestChooser::loginOpensOverTheChooser_data() {
    QTest::addColumn<bool>("chooserShown");
    // The chooser asks for a server's login while it opens its list, before
    // it is shown in the middle of the screen.
    QTest::newRow("before the chooser shows") << false;
    QTest::newRow("over the chooser shown") << true;
}

void TestChooser::loginOpensOverTheChooser() {
    QFETCH(bool, chooserShown);
    windows::TfrmChoosePractice chooser;
    const QRect screen = chooser.screen()->availableGeometry();
    if (chooserShown) {
        chooser.move(screen.topLeft() + QPoint(40, 30));
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    }
    const QPoint over = chooserShown ? chooser.frameGeometry().center() : screen.center();
    QPoint centre;
    const auto loginWatcher = whenModal([&](QWidget* modal) {
        centre = modal->frameGeometry().center();
        qobject_cast<QDialog*>(modal)->reject();
    });
    QVERIFY(
        !windows::askLogin(&chooser, QStringLiteral("postgresql://127.0.0.1/demo")).has_value());
    QVERIFY2((centre - over).manhattanLength() <= 4,
             qPrintable(QStringLiteral("at %1,%2, not over %3,%4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(over.x())
                            .arg(over.y())));
}

void TestChooser::unreachableRootFailsBeforeTheDialog_data() {
    QTest::addColumn<QString>("root");
    // Part of the message to look for, not all of it. For the missing folder it is the folder's
    // own name, so the message has to say which folder it was.
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing recorded")
        << QString() << "Must specify connection string before getting a server connection.";
    QTest::newRow("missing folder") << "missing"
                                    << "missing";
    QTest::newRow("no list") << "empty"
                             << "MWDBLIST";
    QTest::newRow("not a database") << "garbage"
                                    << "not a database";
}

void TestChooser::unreachableRootFailsBeforeTheDialog() {
    QFETCH(QString, root);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QString rootPath;
    if (!root.isEmpty()) {
        rootPath = dir.filePath(root);
        if (root != QLatin1String("missing"))
            QDir().mkpath(rootPath);
        if (root == QLatin1String("garbage")) {
            QFile file(rootPath + QStringLiteral("/MWDBLIST.ADT"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
    }
    recordRootDataPath(rootPath);
    windows::TfrmChoosePractice chooser;
    bool shown = false;
    const auto watcher8 = whenModal([&](QWidget*) {
        shown = true;
        chooser.Button2Click();
    });
    QString name, path;
    try {
        chooser.ChoosePractice(false, name, path);
        QFAIL("no error");
    } catch (const engine::EngineError& e) {
        QVERIFY2(e.text().contains(error), qPrintable(e.text()));
    }
    QCoreApplication::processEvents();
    QVERIFY(!shown);
    QVERIFY(!chooser.AdsConnectionRootDataPath.isConnected());
    if (root == QLatin1String("empty"))
        QCOMPARE(QDir(rootPath).entryList(QDir::Files), QStringList());
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestChooser)
#include "test_chooser.moc"
