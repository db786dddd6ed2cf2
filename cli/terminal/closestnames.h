#pragma once

#include <QString>
#include <QStringList>

namespace cli::terminal {

// The names of NAMES closest to GIVEN, closest first, at most three: those
// that begin with it or with a word that does (in any letter case), and
// those a few letters away from it (edit distance, two letters swapped
// counted as one, in any letter case).
QStringList closestNames(const QString& given, const QStringList& names);
// "'a'", "'a' or 'b'", "'a', 'b' or 'c'": NAMES, already quoted, as a
// sentence lists them (empty for none).
QString orList(QStringList names);

} // namespace cli::terminal
