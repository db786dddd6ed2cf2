/*
 * Turns a table's digest into compact JSON and back, and compares or merges two of them. The
 * comparing and merging work from one list of the parts a restore replaces, so they agree on which
 * those are. The overloads that take texts parse both through fromText() first, then hand over to
 * the member versions.
 */
#include "engine/tabledigest.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace engine {

namespace {

// An md5 (a server's) or a SHA-256 (of files), in lower-case hex.
bool isDigest(const QString& text) {
    if (text.size() != 32 && text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// The order matters: changedParts() reports these parts in it, ahead of the rest.
const QStringList& putBackParts() {
    static const QStringList parts{TableDigest::definition, TableDigest::rows,
                                   TableDigest::counter};
    return parts;
}

} // namespace

QString TableDigest::text() const {
    QJsonObject json;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it)
        json.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<TableDigest> TableDigest::fromText(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    TableDigest digest;
    const QJsonObject json = document.object();
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        // A value that is not a JSON string turns into an empty one here, which fails the length
        // test, so one bad entry refuses the whole text.
        if (!isDigest(it.value().toString()))
            return std::nullopt;
        digest.parts.insert(it.key(), it.value().toString());
    }
    if (!digest.parts.contains(definition) || !digest.parts.contains(rows))
        return std::nullopt;
    return digest;
}

bool TableDigest::samePutBack(const TableDigest& other) const {
    for (const QString& part : putBackParts()) {
        // A part missing on both sides compares equal, as two empty strings; a counter on one side
        // alone is a difference.
        if (parts.value(part) != other.parts.value(part))
            return false;
    }
    return true;
}

bool TableDigest::samePutBack(const QString& one, const QString& other) {
    const std::optional<TableDigest> first = fromText(one);
    const std::optional<TableDigest> second = fromText(other);
    // A text that does not parse matches nothing, not even itself.
    return first && second && first->samePutBack(*second);
}

TableDigest TableDigest::withPutBack(const TableDigest& copy) const {
    TableDigest left = *this;
    for (const QString& part : putBackParts()) {
        if (copy.parts.contains(part))
            left.parts.insert(part, copy.parts.value(part));
        else
            left.parts.remove(part);
    }
    return left;
}

QString TableDigest::withPutBack(const QString& live, const QString& copy) {
    const std::optional<TableDigest> now = fromText(live);
    const std::optional<TableDigest> backedUp = fromText(copy);
    return now && backedUp ? now->withPutBack(*backedUp).text() : live;
}

QStringList TableDigest::changedParts(const TableDigest& other) const {
    QStringList changed;
    for (const QString& part : putBackParts()) {
        if (parts.value(part) != other.parts.value(part))
            changed << part;
    }
    // Keys of both sides, so that a trigger dropped or added since is named too.
    QStringList names = parts.keys() + other.parts.keys();
    names.removeDuplicates();
    names.sort();
    for (const QString& part : std::as_const(names)) {
        if (!putBackParts().contains(part) && parts.value(part) != other.parts.value(part))
            changed << part;
    }
    return changed;
}

} // namespace engine
