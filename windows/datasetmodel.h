#pragma once

#include <QAbstractTableModel>
#include <QVariant>
#include <QVector>

namespace engine {
class Dataset;
}

namespace windows {

// A read-only snapshot of a dataset's rows for a grid: every column in
// table order, titled with its field name.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // Reads every row of the open dataset.
    void load(engine::Dataset& dataset);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The value of the named column (any letter case) in a row, as text;
    // empty when absent.
    QString text(int row, const QString& column) const;
    // The named column's index (any letter case), or -1.
    int column(const QString& name) const;
    // Marks the row the grid's row indicator points at.
    void setCurrentRow(int row);
    // The column whose values are paths of data sets: shown as every report
    // shows a path, a password written into a server path masked; text()
    // gives them as they are.
    void setPathColumn(int column) { m_pathColumn = column; }

private:
    QStringList m_columns;
    QVector<QVector<QVariant>> m_rows;
    int m_current = -1;
    int m_pathColumn = -1;
};

} // namespace windows
