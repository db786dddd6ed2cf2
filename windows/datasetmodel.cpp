/*
 * Copies a dataset's rows into memory and serves them to a grid, which no longer needs the dataset
 * once loading is done. Loading and clearing swap the contents inside a model reset, so attached
 * views drop their old indexes. Values are stored as read, and masking and conversion to text
 * happen on request.
 */
#include "windows/datasetmodel.h"

#include "engine/dataset.h"
#include "engine/location.h"

#include <algorithm>
#include <QTextDocument>

namespace windows {

void DatasetModel::load(engine::Dataset& dataset) {
    beginResetModel();
    m_columns.clear();
    m_rows.clear();
    // Fields count from 1 and model columns from 0, so field 1 becomes column 0.
    for (int i = 1; i <= dataset.fieldCount(); ++i)
        m_columns << dataset.field(i).name;
    // Moves the dataset's own cursor and leaves it at the end.
    for (dataset.first(); !dataset.eof(); dataset.next()) {
        QVector<QVariant> row;
        row.reserve(m_columns.size());
        for (int i = 1; i <= dataset.fieldCount(); ++i)
            row << dataset.value(i);
        m_rows << row;
    }
    m_current = m_rows.isEmpty() ? -1 : 0;
    endResetModel();
}

void DatasetModel::clear() {
    beginResetModel();
    m_columns.clear();
    m_rows.clear();
    m_current = -1;
    endResetModel();
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
    // Cells of a table have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const QVariant& stored = m_rows.at(index.row()).at(index.column());
    if (stored.isNull())
        return {};
    // With no path column set, m_pathColumn is -1 and matches no index.
    const QVariant value = index.column() == m_pathColumn
                               ? QVariant(engine::Location::parse(stored.toString()).shownPath())
                               : stored;
    // A tooltip would read a value that looks like markup as markup; the
    // installation's names and paths are shown as they are.
    if (role == Qt::ToolTipRole)
        return Qt::convertFromPlainText(value.toString());
    return value.toString();
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < m_columns.size() ? QVariant(m_columns.at(section)) : QVariant();
    // The row indicator.
    return section == m_current ? QVariant(QStringLiteral("\u25B6")) : QVariant(QString());
}

QString DatasetModel::text(int row, const QString& column) const {
    const int col = this->column(column);
    // Row -1, which a grid without a current cell yields, gives an empty text.
    if (row < 0 || row >= m_rows.size() || col < 0)
        return {};
    return m_rows.at(row).at(col).toString();
}

int DatasetModel::column(const QString& name) const {
    // Field names are found without regard to letter case, as the engine does.
    const auto found =
        std::find_if(m_columns.cbegin(), m_columns.cend(), [&](const QString& column) {
            return column.compare(name, Qt::CaseInsensitive) == 0;
        });
    // If two names differ only in case, the first one is found.
    return found == m_columns.cend() ? -1 : int(found - m_columns.cbegin());
}

void DatasetModel::setCurrentRow(int row) {
    const int previous = m_current;
    m_current = row;
    // Both headers need repainting: going from row 2 to 5 clears the mark at 2 and draws it at 5.
    if (previous >= 0)
        emit headerDataChanged(Qt::Vertical, previous, previous);
    if (row >= 0)
        emit headerDataChanged(Qt::Vertical, row, row);
}

} // namespace windows
