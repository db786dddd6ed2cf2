#pragma once

#include "copyobjects.h"

#include <memory>
#include <QStringList>
#include <QWidget>

namespace Ui {
class TfrmCopyCustomData;
}
class Messages;
class QFileDialog;
class TfrmChoosePractice;

// The main window: pick the kind of custom screen, copy it into a data set
// chosen in the practice chooser, watch the progress, leave.
class TfrmCopyCustomData : public QWidget {
    Q_OBJECT

public:
    explicit TfrmCopyCustomData(QWidget* parent = nullptr);
    ~TfrmCopyCustomData() override;

    void setChooser(TfrmChoosePractice* chooser) { m_chooser = chooser; }
    // The file whose version block Label6 shows; empty means the running program.
    void setAppFile(const QString& file) { m_appFile = file; }
    void setMessages(Messages& messages) { m_messages = &messages; }

    CopyObjects& db() { return m_db; }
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
    void setStatus(const QString& text);
    int screenTypeSelection() const;
    int customScreenSelection() const;

    std::unique_ptr<Ui::TfrmCopyCustomData> ui;
    CopyObjects m_db;
    TfrmChoosePractice* m_chooser = nullptr;
    Messages* m_messages;
    QFileDialog* m_openDialog;
    QString m_appFile;
    QStringList m_columnList;
    int m_running = 0;
    bool m_quitRequested = false;
};
