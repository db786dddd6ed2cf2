// A probe for the tests of the installed program: a Qt generic plugin that
// the installed copy-custom-data loads (QT_QPA_GENERIC_PLUGINS=installprobe),
// so that the program under test is the installed one, unchanged. Once the
// main window shows, the probe writes its version label to the log, presses
// Copy, picks the data set named by COPYDATA_PROBE_DATASET in the chooser,
// answers every message box (Yes to the question) and writes its text to the
// log, then presses Exit.
#include <algorithm>
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace {

// A small state machine: the flags at the end record which steps are done, and tick() takes the
// next one that is due. Clicks are queued rather than made directly, so that tick() has returned
// before a click opens or closes a modal loop.
class Probe : public QObject {
public:
    Probe() : m_log(qEnvironmentVariable("COPYDATA_PROBE_LOG")) {
        m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
        m_dataSet = qEnvironmentVariable("COPYDATA_PROBE_DATASET");
        // Polled, since the chooser and the boxes run modal loops of their own.
        connect(&m_poll, &QTimer::timeout, this, &Probe::tick);
        m_poll.start(20);
    }

private:
    void write(const QString& line) {
        m_log.write((line + u'\n').toUtf8());
        // Flushed after each line, so that the steps reached so far are in the log even when the
        // program ends early.
        m_log.flush();
    }

    // Null until the window shows and again once it is hidden, which makes tick() wait for its
    // next turn. The visibility check matters because a window can exist before it is shown.
    QWidget* mainWindow() const {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("frmCopyCustomData") && widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    void tick() {
        // A modal window comes first: while one is open the main window is left alone, so neither
        // Copy nor Exit is pressed behind it.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            answer(modal);
            return;
        }
        QWidget* window = mainWindow();
        if (!window)
            return;
        auto* copy = window->findChild<QPushButton*>(QStringLiteral("Button3"));
        if (!m_pressed) {
            write(QStringLiteral("label: ") +
                  window->findChild<QLabel*>(QStringLiteral("Label6"))->text());
            QList<int> widths;
            for (const QSize& size : window->windowIcon().availableSizes())
                widths << size.width();
            // Sorted as numbers before they become text: 16, 32 and 128 stay in that order, where
            // sorted strings would give 128, 16, 32.
            std::sort(widths.begin(), widths.end());
            QStringList sizes;
            for (int width : std::as_const(widths))
                sizes << QString::number(width);
            write(QStringLiteral("icon: ") + sizes.join(u' '));
            // Set along with queuing the click, so that the next tick does not log the label and
            // press Copy again.
            m_pressed = true;
            QMetaObject::invokeMethod(copy, &QAbstractButton::click, Qt::QueuedConnection);
        } else if (m_answered && !m_exited) {
            // Reached only with no modal window open and a closing message answered, so "exit"
            // follows the message lines in the log.
            m_exited = true;
            write(QStringLiteral("exit"));
            QMetaObject::invokeMethod(window->findChild<QPushButton*>(QStringLiteral("Button4")),
                                      &QAbstractButton::click, Qt::QueuedConnection);
        }
    }

    void answer(QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const auto buttons = box->buttons();
            // The first button is the fallback for a box that has no Yes button.
            QAbstractButton* press = buttons.value(0);
            for (QAbstractButton* button : buttons) {
                if (box->buttonRole(button) == QMessageBox::YesRole)
                    press = button;
            }
            write(QStringLiteral("message: ") + box->text());
            // A Yes answer lets the program carry on, so more boxes may follow. Any other button
            // counts as the answer to a closing message and clears the way for Exit.
            if (box->buttonRole(press) != QMessageBox::YesRole)
                m_answered = true;
            QMetaObject::invokeMethod(press, &QAbstractButton::click, Qt::QueuedConnection);
            return;
        }
        // The chooser may still be open when the next tick comes, and m_chosen keeps it from being
        // answered twice. Modal windows of other names are left as they are.
        if (modal->objectName() != QLatin1String("frmChoosePractice") || m_chosen)
            return;
        auto* grid = modal->findChild<QTableView*>(QStringLiteral("DBGrid1"));
        const QAbstractItemModel* model = grid->model();
        // The column is found by its header text, so the order of the columns does not matter.
        // When no row matches, m_chosen stays false and the next tick searches again.
        for (int column = 0; column < model->columnCount(); ++column) {
            if (model->headerData(column, Qt::Horizontal).toString() !=
                QLatin1String("Dataset Name"))
                continue;
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->index(row, column).data().toString() == m_dataSet) {
                    grid->setCurrentIndex(model->index(row, column));
                    m_chosen = true;
                    write(QStringLiteral("chose: ") + m_dataSet);
                    QMetaObject::invokeMethod(
                        modal->findChild<QPushButton*>(QStringLiteral("Button1")),
                        &QAbstractButton::click, Qt::QueuedConnection);
                    return;
                }
            }
        }
    }

    QFile m_log;
    QString m_dataSet;
    QTimer m_poll;
    bool m_pressed = false;
    bool m_chosen = false;
    bool m_answered = false;
    bool m_exited = false;
};

class InstallProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "installprobe.json")

public:
    // Qt creates generic plugins while the application object is still being set up, before the
    // main window exists, which is why the Probe starts by waiting. Any other key gets null.
    QObject* create(const QString& name, const QString&) override {
        return name == QLatin1String("installprobe") ? new Probe : nullptr;
    }
};

} // namespace

#include "installprobe.moc"
