#pragma once

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>

namespace cli::terminal {

// An apply run's id: its start's local time and a random number,
// "20261219-093015-4821". Sorted by their text, ids are in the order the
// runs began, but for two within one second. What restore --run takes, and
// what a run's record is kept under.
inline QString newRunId() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-")) +
           QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10,
                                    QLatin1Char('0'));
}

inline bool isRunId(const QString& text) {
    static const QRegularExpression id(QStringLiteral("^[0-9]{8}-[0-9]{6}-[0-9]{4}$"));
    return id.match(text).hasMatch();
}

} // namespace cli::terminal
