#include "cli/terminal/closestnames.h"

#include <algorithm>
#include <vector>

namespace cli::terminal {

namespace {

// Levenshtein's distance, with two letters swapped counted as one edit, as
// git counts them ("lsit" is one from "list"): the optimal string
// alignment, three rows at a time.
int editDistance(const QString& a, const QString& b) {
    const size_t width = size_t(b.size()) + 1;
    std::vector<int> before(width), above(width), row(width);
    for (size_t j = 0; j < width; ++j)
        above[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const size_t at = size_t(j);
            row[at] = std::min(
                {above[at] + 1, row[at - 1] + 1, above[at - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[at] = std::min(row[at], before[at - 2] + 1);
        }
        std::swap(before, above);
        std::swap(above, row);
    }
    return above.back();
}

bool beginsAWord(const QString& name, const QString& given) {
    if (name.startsWith(given))
        return true;
    for (qsizetype at = name.indexOf(u' '); at >= 0; at = name.indexOf(u' ', at + 1)) {
        if (QStringView(name).mid(at + 1).startsWith(given))
            return true;
    }
    return false;
}

// How far GIVEN is from the name, or from a word of it, or from its
// beginning as long as GIVEN: "Brokside" is one letter from "Brookside
// Family Practice".
int distanceTo(const QString& given, const QString& name) {
    int distance =
        std::min(editDistance(given, name), editDistance(given, name.left(given.size())));
    for (const QString& word : name.split(u' ', Qt::SkipEmptyParts))
        distance = std::min(distance, editDistance(given, word));
    return distance;
}

} // namespace

QStringList closestNames(const QString& given, const QStringList& names) {
    const QString wanted = given.trimmed().toCaseFolded();
    if (wanted.isEmpty())
        return {};
    // A name that long may be this many letters off, and never more than three.
    const int allowed = std::clamp(int(wanted.size()) / 3, 1, 3);
    struct Candidate {
        int rank; // 0 for a beginning, else 1 + the distance
        QString name;
    };
    std::vector<Candidate> candidates;
    for (const QString& name : names) {
        const QString folded = name.toCaseFolded();
        if (wanted.size() >= 2 && beginsAWord(folded, wanted)) {
            candidates.push_back({0, name});
            continue;
        }
        if (const int distance = distanceTo(wanted, folded); distance <= allowed)
            candidates.push_back({1 + distance, name});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    QStringList closest;
    for (const Candidate& candidate : candidates) {
        if (closest.size() == 3)
            break;
        if (!closest.contains(candidate.name))
            closest << candidate.name;
    }
    return closest;
}

QString orList(QStringList names) {
    if (names.isEmpty())
        return {};
    const QString last = names.takeLast();
    return names.isEmpty() ? last
                           : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

} // namespace cli::terminal
