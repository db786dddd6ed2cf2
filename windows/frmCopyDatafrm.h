#pragma once

#include "copy/copyobjects.h"
#include "copy/copyworkflow.h"

#include <memory>
#include <QStringList>
#include <QWidget>

namespace Ui {
class TfrmCopyCustomData;
}
namespace base {
class Messages;
} // namespace base
class QFileDialog;

namespace windows {

class TfrmChoosePractice;

// The main window: pick the kind of custom screen, copy it into a data set
// chosen in the practice chooser, watch the progress, leave.
class TfrmCopyCustomData : public QWidget {
    Q_OBJECT

public:
    // The chooser picks the data set of every Copy; every message and the
    // one question go through `messages`. Both must outlive the window.
    TfrmCopyCustomData(TfrmChoosePractice& chooser, base::Messages& messages,
                       QWidget* parent = nullptr);
    ~TfrmCopyCustomData() override;

    // The file whose version block Label6 shows; empty means the running program.
    void setAppFile(const QString& file) { m_appFile = file; }

    copy::CopyObjects& db() { return m_db; }
    QFileDialog* OpenDialog1() const { return m_openDialog; }

    // The column list the Copy uses, a line each; Memo1 shows it.
    QStringList columnList() const;
    void setColumnList(const QStringList& lines);

    // Commands.
    void FormShow();
    void Button3Click();
    void Button4Click();
    void Button1Click();
    void AddFields();
    void CopyTables();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs a command body through the failure handler; a quit asked for
    // while a command runs takes effect once it has returned.
    void runCommand(void (TfrmCopyCustomData::*body)());
    void copyCommand();
    void listCommand();
    copy::CopyHooks copyHooks();
    void setStatus(const QString& text);
    copy::ScreenChoice screenChoice() const;

    std::unique_ptr<Ui::TfrmCopyCustomData> ui;
    copy::CopyObjects m_db;
    copy::CopyWorkflow m_workflow;
    TfrmChoosePractice& m_chooser;
    base::Messages& m_messages;
    QFileDialog* m_openDialog; // a child of the window
    QString m_appFile;
    QStringList m_columnList;
    int m_running = 0;
    bool m_quitRequested = false;
};

} // namespace windows
