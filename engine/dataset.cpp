/*
 * Keeps the open/close cycle and the row cursor, while subclasses supply the data through doOpen,
 * doClose and fetchAll. open() connects, empties the state, lets doOpen fill it, and only then
 * marks the dataset open and registers close() with the connection, so that a disconnect can close
 * it. Cursor calls on an open dataset run fetchAll before they compare m_row with the row count.
 * Field numbers start at 1 for callers and at 0 in the vectors.
 */
#include "engine/dataset.h"

#include "engine/connection.h"
#include "engine/engineerror.h"

namespace engine {

Dataset::Dataset(Connection& connection) : m_connection(connection) {}

Dataset::~Dataset() {
    // Subclasses are gone by now, so only the base's share can be released;
    // the pins go with their guard.
    if (m_open) {
        // The registered callback holds this object's address; left in place, a later disconnect
        // would call close() on a destroyed dataset.
        m_connection.unregisterDataset(this);
    }
}

void Dataset::open() {
    if (m_open) {
        return;
    }
    m_connection.connect();
    m_fields.clear();
    m_rows.clear();
    m_row = 0;
    m_allFetched = false;
    try {
        doOpen();
    } catch (...) {
        // m_open is still false here, so close() would return at once: whatever doOpen left half
        // done has to be dropped on the spot.
        m_pins.release();
        m_fields.clear();
        m_rows.clear();
        throw;
    }
    m_open = true;
    m_connection.registerDataset(this, [this] { close(); });
}

void Dataset::close() {
    if (!m_open) {
        return;
    }
    // Runs first, while the fields, rows and pins are still in place for the subclass to use.
    doClose();
    m_pins.release();
    m_fields.clear();
    m_rows.clear();
    m_row = 0;
    m_allFetched = false;
    m_open = false;
    m_connection.unregisterDataset(this);
}

void Dataset::requireOpen() const {
    if (!m_open) {
        throw EngineError(QStringLiteral("The dataset is not open."), objectLabel());
    }
}

void Dataset::checkFieldNumber(int number) const {
    requireOpen();
    if (number < 1 || number > m_fields.size()) {
        throw EngineError(QStringLiteral("There is no field number %1.").arg(number),
                          objectLabel());
    }
}

int Dataset::requireField(const QString& name) const {
    requireOpen();
    const std::optional<int> number = findField(name);
    if (!number) {
        throw EngineError(QStringLiteral("Column not found: ") + name, objectLabel());
    }
    return *number;
}

void Dataset::first() {
    requireOpen();
    fetchAll();
    m_row = 0;
}

void Dataset::next() {
    requireOpen();
    fetchAll();
    // The cursor stops one past the last row: with 3 rows it goes 0, 1, 2, 3 and stays at 3, where
    // eof() is true.
    if (m_row < m_rows.size()) {
        ++m_row;
    }
}

bool Dataset::eof() const {
    // A closed dataset counts as being at its end, so a loop over it stops at once; recordCount()
    // throws instead.
    if (!m_open) {
        return true;
    }
    fetchAll();
    return m_row >= m_rows.size();
}

int Dataset::recordCount() const {
    requireOpen();
    fetchAll();
    return int(m_rows.size());
}

int Dataset::fieldCount() const {
    return int(m_fields.size());
}

const FieldInfo& Dataset::field(int number) const {
    checkFieldNumber(number);
    return m_fields.at(number - 1);
}

std::optional<int> Dataset::findField(const QString& name) const {
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0) {
            return i + 1;
        }
    }
    return std::nullopt;
}

QVariant Dataset::value(int number) const {
    checkFieldNumber(number);
    // eof() also fetches the rows, so the lookup below finds m_row within m_rows.
    if (eof()) {
        throw EngineError(QStringLiteral("There is no current row."), objectLabel());
    }
    return m_rows.at(m_row).at(number - 1);
}

void Dataset::setValue(int, const QVariant&) {
    throw EngineError(QStringLiteral("The dataset cannot be edited."), objectLabel());
}

QString Dataset::fieldAsString(const QString& name) const {
    return value(requireField(name)).toString();
}

QVariant Dataset::fieldValue(const QString& name) const {
    return value(requireField(name));
}

qint64 Dataset::fieldAsInteger(const QString& name) const {
    // A null or a text that is no number comes back as 0; fieldValue() keeps the difference.
    return value(requireField(name)).toLongLong();
}

} // namespace engine
