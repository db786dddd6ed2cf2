#pragma once

#include "copy/datasetlist.h"
#include "engine/connection.h"

#include <memory>
#include <QDialog>

namespace Ui {
class TfrmChoosePractice;
}

namespace windows {

class DatasetModel;
class PathDelegate;

// "Choose A Practice": lists the data sets the product records in its root
// data folder and hands back the chosen one's name and folder.
class TfrmChoosePractice : public QDialog {
    Q_OBJECT

public:
    explicit TfrmChoosePractice(QWidget* parent = nullptr);
    ~TfrmChoosePractice() override;

    // Shows the list modally. Empty outputs mean nothing was chosen.
    void ChoosePractice(bool AExitMode, QString& DataSetName, QString& DataPath);
    // The data set name recorded for a data folder, matched without regard
    // to letter case; "Dataset name not found." when there is none.
    QString GetPracticeName(const QString& ADataPath);

    void GetSelectedPractice();
    void Button1Click();
    void Button2Click();
    void DBGrid1DblClick();
    void FormShow();

    // The list's connection is declared first: the query is made on it and
    // must be gone before it.
    engine::Connection AdsConnectionRootDataPath;
    copy::DataSetList MWDBLIST{AdsConnectionRootDataPath};

    bool FExitMode = false;
    QString FDataPath;
    QString FDataSetName;

    DatasetModel* model() const { return m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    // The close box and Esc cancel, as "&Cancel" does.
    void reject() override;

private:
    void openList();
    // The columns fitted to the grid, the data path drawn by its delegate.
    void fitColumns();

    std::unique_ptr<Ui::TfrmChoosePractice> ui;
    DatasetModel* m_model;
    PathDelegate* m_pathDelegate;
};

} // namespace windows
