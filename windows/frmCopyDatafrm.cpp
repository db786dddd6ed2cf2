#include "frmCopyDatafrm.h"

#include "ui_frmCopyDatafrm.h"

#include "addfields.h"
#include "columnlist.h"
#include "copytables.h"
#include "failurehandler.h"
#include "frmChoosePracticefrm.h"
#include "listimport.h"
#include "messages.h"
#include "quillfen.h"
#include "radiogroup.h"
#include "reportfile.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QScopeGuard>
#include <QShortcut>

using namespace Quillfen;

TfrmCopyCustomData::TfrmCopyCustomData(TfrmChoosePractice& chooser, Messages& messages,
                                       QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmCopyCustomData>()), m_chooser(chooser),
      m_messages(messages), m_openDialog(new QFileDialog(this)) {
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

    setColumnList(shippedColumnList());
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

product::ScreenType TfrmCopyCustomData::screenType() const {
    return ::screenType(itemIndex(ui->rgScreenType));
}

product::CustomScreen TfrmCopyCustomData::customScreen() const {
    return ::customScreen(itemIndex(ui->rgCustomScreen));
}

void TfrmCopyCustomData::setStatus(const QString& text) {
    ui->Label2->setText(text);
    QCoreApplication::processEvents();
}

void TfrmCopyCustomData::copyCommand() {
    ui->rgScreenType->setEnabled(false);
    ui->rgCustomScreen->setEnabled(false);
    ui->Button3->setEnabled(false);

    // A connection's path changes only while it is disconnected.
    m_db.connDestination.disconnect();
    QString name;
    QString dataPath;
    m_chooser.ChoosePractice(false, name, dataPath);
    const practice::Location path =
        dataSetFolder(m_chooser.AdsConnectionRootDataPath.location(), dataPath);
    // The path is set, read back, and set again below when the data set has
    // a dictionary: the steps of the command, kept in their order rather
    // than folded into one.
    m_db.connDestination.setPath(path);
    if (m_db.connDestination.path().isEmpty())
        return;

    // The master copy is never written to, not even the report.
    if (!sameFolder(path, masterFolder(rootDataLocation())))
        installReportFile(NormalizeFolder(GetAppFolder()), path);

    m_db.connDestination.setPath(destinationPath(path));
    ui->Label3->setText(QStringLiteral("Data Set Name: ") + name);
    ui->Label4->setText(QStringLiteral("Data Path: ") + m_db.connDestination.path());

    // The root data folder is read afresh for the source path and again for
    // the source check: each step asks the registry stand-in anew.
    m_db.connSource.disconnect();
    m_db.connSource.setPath(masterFolder(rootDataLocation()));
    ui->Label1->setText(QStringLiteral("Source Path: ") + m_db.connSource.path());
    if (!masterCopyComplete(m_db.connSource, rootDataLocation())) {
        m_messages.showMessage(QStringLiteral("Could not find source data."));
        return;
    }
    // Checked before the column step, which would otherwise change the
    // master copy; CopyTables refuses such paths before writing anything,
    // shows "Bad paths." and enables Copy again.
    if (badPaths(m_db.connSource.location(), m_db.connDestination.location())) {
        CopyTables();
        return;
    }

    AddFields();

    if (!openScreenHeader(m_db, screenType(), customScreen()) ||
        m_messages.askYesNo(
            QStringLiteral("Information"),
            QStringLiteral("A custom tab already exists. Do you wish to replace it?")))
        CopyTables();
}

void TfrmCopyCustomData::AddFields() {
    addCustomFields(m_db.tblDestination, m_db.qryAddCol, screenType(), columnList(),
                    [this](int line, int lines) {
                        setStatus(
                            QStringLiteral("Status: Adding field %1 of %2").arg(line).arg(lines));
                    });
}

void TfrmCopyCustomData::CopyTables() {
    // Copy is enabled again however the copy ends, failures included.
    const auto enableCopy = qScopeGuard([this] { ui->Button3->setEnabled(true); });
    const CopyOutcome outcome =
        copyCustomScreen(m_db, screenType(), customScreen(), [this](int row, int rows) {
            setStatus(QStringLiteral("Status: copying screen record %1 of %2").arg(row).arg(rows));
        });
    switch (outcome) {
    case CopyOutcome::BadPaths:
        m_messages.showMessage(QStringLiteral("Bad paths."));
        break;
    case CopyOutcome::StructureMismatch:
        m_messages.showMessage(QStringLiteral("Table structure mismatched."));
        break;
    case CopyOutcome::NoHeader:
        m_messages.showMessage(
            QStringLiteral("The custom tab could not be found after adding it."));
        break;
    case CopyOutcome::Completed:
        m_messages.showMessage(QStringLiteral("Copy Complete"));
        break;
    }
}

void TfrmCopyCustomData::listCommand() {
    if (m_openDialog->exec() != QDialog::Accepted || m_openDialog->selectedFiles().isEmpty())
        return;
    const QString fileName = m_openDialog->selectedFiles().constFirst();
    if (fileName.isEmpty())
        return;
    // Read first: a file that cannot be read leaves the list as it was.
    setColumnList(convertFieldExport(readTextLines(fileName)));
}
