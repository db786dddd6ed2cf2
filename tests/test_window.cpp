/*
 * Checks the copy window from outside, by its widgets, its reactions to keys and clicks, and the
 * messages it sends. Apart from the message box test, each test builds a fresh window, so no state
 * passes from one to the next through it. A test that opens a modal dialog arranges the dialog's
 * answer before the action that opens it, because that action returns only once the dialog has
 * ended. The tests about ending the program run the application's event loop and judge by its exit
 * code.
 */
#include "copy/columnlist.h"
#include "tests/support/testsupport.h"
#include "windows/failurehandler.h"
#include "windows/frmChoosePracticefrm.h"
#include "windows/frmCopyDatafrm.h"
#include "windows/messageboxes.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <stdexcept>

namespace {
// The main window as the program makes it, its messages recorded. The
// chooser and the recorder come first: the window is made with them.
struct Window {
    MessageRecorder messages;
    windows::TfrmChoosePractice chooser;
    // Members are destroyed in reverse order, so the window goes before the chooser and the
    // recorder it was made with.
    windows::TfrmCopyCustomData window{chooser, messages};
};
} // namespace

// Qt Test calls the private slots itself, in declaration order. A slot ending in _data is no test:
// it fills the table for the slot it is named after, which then runs once per row.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so it takes effect before any window is made.
    void initTestCase() { isolateSettings(); }
    void controls_data();
    void controls();
    void radioGroups_data();
    void radioGroups();
    void windowFrame();
    void tabReachesHiddenListButton();
    void escapeOrCloseEndsProgram_data();
    void escapeOrCloseEndsProgram();
    void exitWaitsForRunningCommand();
    void versionLabel_data();
    void versionLabel();
    void failureShownOnceAndWindowKeepsWorking();
    void messageBoxesShowPlainText_data();
    void messageBoxesShowPlainText();
    void columnListShipped();
};

void TestWindow::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("GroupBox2") << "GroupBox2"
                               << "QGroupBox"
                               << "Destination Data Set" << QRect(8, 8, 505, 137);
    // A width of -1 means that controls() compares only the position: QRect(16, 16, -1, -1) still
    // has its top left corner at (16, 16).
    QTest::newRow("Label3") << "Label3"
                            << "QLabel"
                            << "Data Set Name:" << QRect(16, 16, -1, -1);
    QTest::newRow("Label4") << "Label4"
                            << "QLabel"
                            << "Data Path:" << QRect(16, 32, -1, -1);
    // The trailing space belongs to the caption and is compared too.
    QTest::newRow("Label1") << "Label1"
                            << "QLabel"
                            << "Source Path: " << QRect(16, 48, -1, -1);
    QTest::newRow("rgScreenType") << "rgScreenType"
                                  << "QGroupBox"
                                  << "Type of Screen" << QRect(312, 16, 185, 57);
    QTest::newRow("rgCustomScreen") << "rgCustomScreen"
                                    << "QGroupBox"
                                    << "Custom Screen" << QRect(312, 80, 185, 49);
    QTest::newRow("Button3") << "Button3"
                             << "QPushButton"
                             << "Copy" << QRect(520, 16, 75, 25);
    // The ampersand marks the shortcut letter and is part of what text() returns.
    QTest::newRow("Button4") << "Button4"
                             << "QPushButton"
                             << "E&xit" << QRect(520, 48, 75, 25);
    // Empty because controls() never shows the window; versionLabel() checks the text that is
    // there after show().
    QTest::newRow("Label6") << "Label6"
                            << "QLabel" << QString() << QRect(520, 80, -1, -1);
    QTest::newRow("Label2") << "Label2"
                            << "QLabel"
                            << "Status: " << QRect(16, 152, -1, -1);
    QTest::newRow("Button1") << "Button1"
                             << "QPushButton"
                             << "List" << QRect(16, 240, 75, 25);
    // The text column goes unused for this kind; controls() checks that the widget is read-only
    // instead.
    QTest::newRow("Memo1") << "Memo1"
                           << "QPlainTextEdit" << QString() << QRect(8, 272, 593, 305);
}

void TestWindow::controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);

    Window program;
    windows::TfrmCopyCustomData& window = program.window;
    auto* widget = window.findChild<QWidget*>(name);
    // QVERIFY2 leaves the test on failure, so a missing widget is reported by name and not
    // dereferenced below.
    QVERIFY2(widget, qPrintable(name));
    QVERIFY(widget->inherits(kind.toLatin1()));
    QVERIFY(widget->isEnabled());
    QCOMPARE(widget->pos(), geometry.topLeft());
    // Skipped for rows with a width of -1, whose size is left open.
    if (geometry.width() > 0)
        QCOMPARE(widget->size(), geometry.size());
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        QCOMPARE(box->title(), text);
    else if (auto* button = qobject_cast<QPushButton*>(widget))
        QCOMPARE(button->text(), text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        QCOMPARE(label->text(), text);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
        QVERIFY(memo->isReadOnly());
}

void TestWindow::radioGroups_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("selected");
    // The last value is the index of the button that must be checked at the start: 1 stands for
    // "Case".
    QTest::newRow("screen type") << "rgScreenType" << QStringList{"Patient", "Case"} << 1;
    QTest::newRow("custom screen")
        << "rgCustomScreen" << QStringList{"Institutional UB", "Ambulance"} << 0;
}

void TestWindow::radioGroups() {
    QFETCH(QString, group);
    QFETCH(QStringList, items);
    QFETCH(int, selected);

    Window program;
    windows::TfrmCopyCustomData& window = program.window;
    auto* box = window.findChild<QGroupBox*>(group);
    QVERIFY(box);
    // Direct children come in the order they were added to the box, so the comparison below also
    // checks the order of the choices.
    const auto buttons = box->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    QStringList texts;
    for (const QRadioButton* button : buttons)
        texts << button->text();
    // Leaves the test when the number of buttons differs, which keeps the at() calls below in
    // range.
    QCOMPARE(texts, items);
    QVERIFY(buttons.at(selected)->isChecked());
    // Works for groups of two only: with selected 1 it looks at button 0, and the other way round.
    QCOMPARE(buttons.at(1 - selected)->isChecked(), false);
}

void TestWindow::windowFrame() {
    Window program;
    windows::TfrmCopyCustomData& window = program.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Copy Custom Data Utility"));
    QCOMPARE(window.size(), QSize(607, 171));
    // Equal limits mean that the user cannot resize the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    // The List button and the column list lie below the visible area.
    QVERIFY(child<QWidget>(&window, "Button1")->geometry().top() > window.height());
    // With the height of 171 checked above, the tops 240 and 272 listed in controls_data() both
    // fall outside the window.
    QVERIFY(child<QWidget>(&window, "Memo1")->geometry().top() > window.height());
}

void TestWindow::tabReachesHiddenListButton() {
    Window program;
    windows::TfrmCopyCustomData& window = program.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* exitButton = child<QPushButton>(&window, "Button4");
    auto* listButton = child<QPushButton>(&window, "Button1");
    exitButton->setFocus();
    // Focus arrives through the window system with some delay, so it is polled for; a Tab sent too
    // early would start from the wrong widget.
    QTRY_VERIFY(exitButton->hasFocus());
    QTest::keyClick(exitButton, Qt::Key_Tab);
    QTRY_VERIFY(listButton->hasFocus());

    // Space presses it: the List command opens its file dialog.
    bool dialogOpened = false;
    const auto watcher1 = whenModal([&](QWidget* modal) {
        dialogOpened = modal == window.OpenDialog1();
        // Ends the dialog; without this the key click below would not return.
        window.OpenDialog1()->reject();
    });
    // Kept to show that a cancelled dialog leaves the column list as it was.
    const QStringList before = window.columnList();
    QTest::keyClick(listButton, Qt::Key_Space);
    QVERIFY(dialogOpened);
    QCOMPARE(window.columnList(), before);
}

void TestWindow::escapeOrCloseEndsProgram_data() {
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Esc") << false;
    QTest::newRow("close box") << true;
}

void TestWindow::escapeOrCloseEndsProgram() {
    QFETCH(bool, closeBox);
    Window program;
    windows::TfrmCopyCustomData& window = program.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Fires only once exec() below is running, since a request to quit made before the loop starts
    // would be lost.
    QTimer::singleShot(0, &window, [&] {
        if (closeBox)
            window.close();
        else
            QTest::keyClick(&window, Qt::Key_Escape);
    });
    // If the window does not end the program within five seconds, exit code 1 fails the comparison
    // below instead of letting the test hang.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
}

void TestWindow::exitWaitsForRunningCommand() {
    // Exit pressed while the List command's dialog is open: the command runs
    // to its end, then the program ends.
    Window program;
    windows::TfrmCopyCustomData& window = program.window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool commandEnded = false;
    bool windowShownAtEnd = false;
    const auto watcher2 = whenModal([&](QWidget*) {
        // click() reaches the button from code, although the modal dialog blocks real mouse input
        // to the window.
        child<QPushButton>(&window, "Button4")->click();
        // The pause gives a premature exit time to show itself before the state is sampled.
        QTimer::singleShot(50, window.OpenDialog1(), [&] {
            commandEnded = true;
            // Both must still be visible here: Exit was pressed, but the command has not finished.
            windowShownAtEnd = window.isVisible() && window.OpenDialog1()->isVisible();
            // Lets the List command return, after which the pending exit can take place.
            window.OpenDialog1()->reject();
        });
    });
    QTimer::singleShot(0, &window, [&] { child<QPushButton>(&window, "Button1")->click(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    // Exit code 0 alone could also come from a program that ended before the 50 ms had passed; the
    // two flags rule that out.
    QVERIFY(commandEnded);
    QVERIFY(windowShownAtEnd);
}

void TestWindow::versionLabel_data() {
    QTest::addColumn<QString>("appFile");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the program") << QStringLiteral(COPYDATA_PROGRAM)
                                 << QStringLiteral("Version 1.4.2.0");
    QTest::newRow("running program") << QString() << QStringLiteral("Version 1.4.2.0");
    // A file without version information leaves just the prefix with its trailing space, and
    // versionLabel() also wants no message about it.
    QTest::newRow("no version block")
        << QStringLiteral(COPYDATA_BUILD_DIR "/CMakeCache.txt") << QStringLiteral("Version ");
}

void TestWindow::versionLabel() {
    QFETCH(QString, appFile);
    QFETCH(QString, expected);
    Window program;
    MessageRecorder& recorder = program.messages;
    windows::TfrmCopyCustomData& window = program.window;
    // Must come before show(), as the label is expected to be filled by the time the window is
    // exposed.
    window.setAppFile(appFile);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(child<QLabel>(&window, "Label6")->text(), expected);
    QCOMPARE(recorder.messages, QStringList());
}

void TestWindow::failureShownOnceAndWindowKeepsWorking() {
    Window program;
    MessageRecorder& recorder = program.messages;
    windows::TfrmCopyCustomData& window = program.window;
    window.show();
    windows::runGuarded(recorder, [] { throw std::runtime_error("disk on fire"); });
    // Comparing the whole list checks both the wording and that there was exactly one message.
    QCOMPARE(recorder.messages, QStringList{QStringLiteral("disk on fire")});
    // Back in the event loop, the window still answers.
    bool dialogOpened = false;
    const auto watcher3 = whenModal([&](QWidget* modal) {
        dialogOpened = modal == window.OpenDialog1();
        window.OpenDialog1()->reject();
    });
    child<QPushButton>(&window, "Button1")->click();
    QVERIFY(dialogOpened);
    // Still the one message from the failure: cancelling the dialog adds none.
    QCOMPARE(recorder.messages.size(), 1);
}

void TestWindow::messageBoxesShowPlainText_data() {
    QTest::addColumn<int>("kind");
    // The number picks the branch in messageBoxesShowPlainText(): 0 shows a message, 1 asks a
    // question, and 2 lets a command fail.
    QTest::newRow("message") << 0;
    QTest::newRow("question") << 1;
    QTest::newRow("failure of a command") << 2;
}

void TestWindow::messageBoxesShowPlainText() {
    QFETCH(int, kind);
    // Holds tags and an ampersand, which would be changed or swallowed if the text were read as
    // markup.
    const QString text = QStringLiteral("<b>Bold</b> & Co");
    windows::MessageBoxes boxes;
    QStringList shown;
    // Has to be in place before a box opens, because the calls below wait for an answer.
    const auto answerer = answerMessageBoxes(shown);
    if (kind == 0)
        boxes.showMessage(text);
    else if (kind == 1)
        QVERIFY(boxes.askYesNo(QStringLiteral("Information"), text));
    else
        windows::runGuarded(boxes, [&] { throw std::runtime_error(text.toStdString()); });
    QCOMPARE(shown, QStringList{text});
}

void TestWindow::columnListShipped() {
    Window program;
    windows::TfrmCopyCustomData& window = program.window;
    // Compared on a new window, before any command has run.
    QCOMPARE(window.columnList(), copy::shippedColumnList());
}

// Supplies main() with the application object that widgets need. The moc file is included because
// a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
