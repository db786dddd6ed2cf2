#include "windows/frmCopyDatafrm.h"

#include "ui_frmCopyDatafrm.h"

#include "base/messages.h"
#include "base/quillfen.h"
#include "copy/columnlist.h"
#include "copy/listimport.h"
#include "windows/failurehandler.h"
#include "windows/frmChoosePracticefrm.h"
#include "windows/radiogroup.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QShortcut>

namespace windows {

using namespace base::Quillfen;

TfrmCopyCustomData::TfrmCopyCustomData(TfrmChoosePractice& chooser, base::Messages& messages,
                                       QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmCopyCustomData>()),
      m_workflow(m_db, copyHooks()), m_chooser(chooser), m_messages(messages),
      m_openDialog(new QFileDialog(this)) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(607, 171);

    m_openDialog->setObjectName(QStringLiteral("OpenDialog1"));
    m_openDialog->setFileMode(QFileDialog::ExistingFile);
    m_openDialog->setOption(QFileDialog::DontUseNativeDialog);

    // E&xit is the window's cancel button.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, ui->Button4, &QPushButton::click);

    connect(ui->Button3, &QPushButton::clicked, this, &TfrmCopyCustomData::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TfrmCopyCustomData::Button4Click);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmCopyCustomData::Button1Click);

    setColumnList(copy::shippedColumnList());
}

TfrmCopyCustomData::~TfrmCopyCustomData() = default;

QStringList TfrmCopyCustomData::columnList() const {
    return m_columnList;
}

void TfrmCopyCustomData::setColumnList(const QStringList& lines) {
    // The list is kept as given: the text control breaks lines at U+2028 and
    // U+2029 of its own and turns no-break spaces into spaces, so its text is
    // never read back.
    m_columnList = lines;
    ui->Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TfrmCopyCustomData::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfrmCopyCustomData::FormShow() {
    ui->Label6->setText(QStringLiteral("Version ") + GetAppVersion(m_appFile, m_messages));
}

void TfrmCopyCustomData::runCommand(void (TfrmCopyCustomData::*body)()) {
    ++m_running;
    runGuarded(m_messages, [this, body] { (this->*body)(); });
    if (--m_running == 0 && m_quitRequested)
        QCoreApplication::quit();
}

void TfrmCopyCustomData::Button4Click() {
    // A running command is never cut short; it ends first.
    if (m_running > 0)
        m_quitRequested = true;
    else
        QCoreApplication::quit();
}

void TfrmCopyCustomData::Button3Click() {
    runCommand(&TfrmCopyCustomData::copyCommand);
}

void TfrmCopyCustomData::Button1Click() {
    runCommand(&TfrmCopyCustomData::listCommand);
}

copy::ScreenChoice TfrmCopyCustomData::screenChoice() const {
    return {copy::screenType(itemIndex(ui->rgScreenType)),
            copy::customScreen(itemIndex(ui->rgCustomScreen))};
}

void TfrmCopyCustomData::setStatus(const QString& text) {
    ui->Label2->setText(text);
    QCoreApplication::processEvents();
}

// The window's side of the Copy: the registry stand-in read at each step
// that asks, the chooser, the labels and the status line, the one question,
// the messages, and Copy enabled again however the screen step ends.
copy::CopyHooks TfrmCopyCustomData::copyHooks() {
    copy::CopyHooks hooks;
    hooks.rootDataPath = &copy::rootDataLocation;
    hooks.chooseDataSet = [this] {
        copy::ChosenDataSet chosen;
        m_chooser.ChoosePractice(false, chosen.name, chosen.dataPath);
        chosen.root = m_chooser.AdsConnectionRootDataPath.location();
        return chosen;
    };
    hooks.showLabel = [this](copy::CopyLabel label, const QString& value) {
        switch (label) {
        case copy::CopyLabel::DataSetName:
            ui->Label3->setText(QStringLiteral("Data Set Name: ") + value);
            break;
        case copy::CopyLabel::DataPath:
            ui->Label4->setText(QStringLiteral("Data Path: ") + value);
            break;
        case copy::CopyLabel::SourcePath:
            ui->Label1->setText(QStringLiteral("Source Path: ") + value);
            break;
        }
    };
    hooks.notice = [this](const QString& text) { m_messages.showMessage(text); };
    hooks.columns = [this](int line, int lines) { setStatus(copy::fieldStatus(line, lines)); };
    hooks.rows = [this](int row, int rows) { setStatus(copy::screenRecordStatus(row, rows)); };
    hooks.replaceScreen = [this] {
        return m_messages.askYesNo(
            QStringLiteral("Information"),
            QStringLiteral("A custom tab already exists. Do you wish to replace it?"));
    };
    // A cancel in the chooser and a "No" end the Copy without a word.
    hooks.finished = [this](copy::CopyOutcome outcome) {
        if (outcome != copy::CopyOutcome::NoDataPath && outcome != copy::CopyOutcome::ScreenKept)
            m_messages.showMessage(copy::outcomeText(outcome));
    };
    hooks.stepEnded = [this](copy::CopyStep step) {
        if (step == copy::CopyStep::Screen)
            ui->Button3->setEnabled(true);
    };
    return hooks;
}

void TfrmCopyCustomData::copyCommand() {
    ui->rgScreenType->setEnabled(false);
    ui->rgCustomScreen->setEnabled(false);
    ui->Button3->setEnabled(false);
    m_workflow.run(screenChoice(), columnList());
}

void TfrmCopyCustomData::AddFields() {
    m_workflow.columnStep(screenChoice().screenType, columnList());
}

void TfrmCopyCustomData::CopyTables() {
    m_workflow.screenStep(screenChoice());
}

void TfrmCopyCustomData::listCommand() {
    if (m_openDialog->exec() != QDialog::Accepted || m_openDialog->selectedFiles().isEmpty())
        return;
    const QString fileName = m_openDialog->selectedFiles().constFirst();
    if (fileName.isEmpty())
        return;
    // Read first: a file that cannot be read leaves the list as it was.
    setColumnList(copy::convertFieldExport(copy::readTextLines(fileName)));
}

} // namespace windows
