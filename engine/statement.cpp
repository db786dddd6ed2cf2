#include "engine/statement.h"

namespace engine {

QString timestampText(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void Statement::bindAll(const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) {
        // The list counts from 0 and parameters from 1, so values.at(0) goes to parameter 1.
        bind(i + 1, values.at(i));
    }
}

Row Statement::row() const {
    const int columns = columnCount();
    Row values;
    values.reserve(columns);
    for (int column = 0; column < columns; ++column) {
        values.append(value(column));
    }
    return values;
}

Rows Statement::readAll() {
    Rows rows;
    while (step()) {
        rows.append(row());
    }
    return rows;
}

} // namespace engine
