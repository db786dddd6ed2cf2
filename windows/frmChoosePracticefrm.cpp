#include "windows/frmChoosePracticefrm.h"

#include "ui_frmChoosePracticefrm.h"

#include "base/quillfen.h"
#include "copy/copyobjects.h"
#include "engine/practicename.h"
#include "windows/datasetmodel.h"
#include "windows/logindialog.h"
#include "windows/pathdelegate.h"

#include <algorithm>
#include <numeric>
#include <QHeaderView>
#include <QScopeGuard>

namespace windows {

namespace {

// The widths that fit ROOM: each as wanted while they all fit; else the
// widest give way first, down to one common width.
QList<int> fittedWidths(QList<int> widths, int room) {
    if (std::accumulate(widths.cbegin(), widths.cend(), 0) <= room)
        return widths;
    QList<int> narrowestFirst(widths.size());
    std::iota(narrowestFirst.begin(), narrowestFirst.end(), 0);
    std::ranges::sort(narrowestFirst, {}, [&](int c) { return widths.at(c); });
    for (qsizetype k = 0; k < narrowestFirst.size(); ++k) {
        const int share = room / int(narrowestFirst.size() - k);
        if (widths.at(narrowestFirst.at(k)) > share) {
            for (qsizetype wider = k; wider < narrowestFirst.size(); ++wider)
                widths[narrowestFirst.at(wider)] = share;
            break;
        }
        room -= widths.at(narrowestFirst.at(k));
    }
    return widths;
}

// The width the grid's rows will have once it is shown: less its frame,
// the row indicator and, when the rows do not all fit, the scroll bar.
int rowWidth(const QTableView& grid) {
    const int frame = 2 * grid.frameWidth();
    int width = grid.width() - frame - grid.verticalHeader()->sizeHint().width();
    if (grid.horizontalHeader()->sizeHint().height() + grid.verticalHeader()->length() >
        grid.height() - frame)
        width -= grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &grid);
    return width;
}

} // namespace

TfrmChoosePractice::TfrmChoosePractice(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmChoosePractice>()),
      m_model(new DatasetModel(this)), m_pathDelegate(new PathDelegate(this)) {
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(410, 230);
    setModal(true);

    ui->DBGrid1->setModel(m_model);
    ui->DBGrid1->verticalHeader()->setDefaultSectionSize(18);
    ui->DBGrid1->verticalHeader()->setMinimumWidth(14);
    // A value cut to its column keeps its beginning and its end, on one
    // line; the tooltip holds it whole.
    ui->DBGrid1->setTextElideMode(Qt::ElideMiddle);
    ui->DBGrid1->setWordWrap(false);
    connect(ui->DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { m_model->setCurrentRow(current.row()); });
    connect(ui->DBGrid1, &QAbstractItemView::doubleClicked, this,
            &TfrmChoosePractice::DBGrid1DblClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmChoosePractice::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TfrmChoosePractice::Button2Click);

    // The chooser asks for the login, a server only once it wants a
    // password; one without a user name is no answer.
    AdsConnectionRootDataPath.setLoginProvider(
        [this](const QString& path) {
            std::optional<engine::Login> answer = askLogin(this, path);
            return answer && !answer->userName.isEmpty() ? answer : std::nullopt;
        },
        true);
}

TfrmChoosePractice::~TfrmChoosePractice() = default;

void TfrmChoosePractice::openList() {
    AdsConnectionRootDataPath.disconnect();
    AdsConnectionRootDataPath.setPath(copy::rootDataLocation());
    MWDBLIST.open();
}

void TfrmChoosePractice::ChoosePractice(bool AExitMode, QString& DataSetName, QString& DataPath) {
    FExitMode = AExitMode;
    const auto disconnect = qScopeGuard([this] {
        AdsConnectionRootDataPath.disconnect();
        m_model->clear();
    });
    openList();
    m_model->load(MWDBLIST);
    fitColumns();
    if (m_model->rowCount() > 0)
        ui->DBGrid1->setCurrentIndex(m_model->index(0, 0));
    ui->DBGrid1->setFocus();
    exec();
    // Handed back as zero-terminated texts.
    DataSetName = base::Quillfen::zeroTerminated(FDataSetName);
    DataPath = base::Quillfen::zeroTerminated(FDataPath);
}

void TfrmChoosePractice::fitColumns() {
    QTableView& grid = *ui->DBGrid1;
    const int path = m_model->column(QStringLiteral("Data Path"));
    m_model->setPathColumn(path);
    for (int c = 0; c < m_model->columnCount(); ++c)
        grid.setItemDelegateForColumn(c, c == path ? m_pathDelegate : nullptr);
    grid.resizeColumnsToContents();
    QList<int> widths;
    for (int c = 0; c < m_model->columnCount(); ++c)
        widths << grid.columnWidth(c);
    widths = fittedWidths(widths, rowWidth(grid));
    for (int c = 0; c < widths.size(); ++c)
        grid.setColumnWidth(c, widths.at(c));
}

QString TfrmChoosePractice::GetPracticeName(const QString& ADataPath) {
    const auto disconnect = qScopeGuard([this] { AdsConnectionRootDataPath.disconnect(); });
    openList();
    return engine::practiceName(MWDBLIST, ADataPath);
}

void TfrmChoosePractice::GetSelectedPractice() {
    const int row = ui->DBGrid1->currentIndex().row();
    // The spaces that pad a fixed-width field are no part of a name or a path.
    FDataPath = base::Quillfen::fixedWidthText(m_model->text(row, QStringLiteral("Data Path")));
    FDataSetName =
        base::Quillfen::fixedWidthText(m_model->text(row, QStringLiteral("Dataset Name")));
    accept();
}

void TfrmChoosePractice::Button1Click() {
    GetSelectedPractice();
}

void TfrmChoosePractice::DBGrid1DblClick() {
    GetSelectedPractice();
}

void TfrmChoosePractice::Button2Click() {
    reject();
}

void TfrmChoosePractice::reject() {
    // Cleared before the base class ends the modal loop, as ChoosePractice() reads the fields
    // right after it.
    FDataPath.clear();
    FDataSetName.clear();
    QDialog::reject();
}

void TfrmChoosePractice::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// The caption depends on FExitMode, which ChoosePractice() therefore sets before the dialog is
// shown.
void TfrmChoosePractice::FormShow() {
    ui->Button2->setText(FExitMode ? QStringLiteral("&Exit") : QStringLiteral("&Cancel"));
}

} // namespace windows
