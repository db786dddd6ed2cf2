/*
 * Sorts a path into server, dictionary or folder once, in parse(), and answers later questions
 * from that result. A server path is read there too, and a refusal is stored rather than thrown
 * until server() is called. The reading is constant, so copies of a Location share it. child() and
 * entry() join text and parse the result afresh.
 */
#include "engine/location.h"

#include "base/product.h"
#include "base/quillfen.h"
#include "engine/engineerror.h"
#include "engine/postgres/serverpath.h"

#include <algorithm>
#include <functional>
#include <QDir>
#include <QFileInfo>

namespace engine {

const QList<ServerProtection::Setting>& ServerProtection::settings() {
    static const QList<Setting> all{
        {"sslmode", &ServerProtection::sslMode, false},
        {"sslrootcert", &ServerProtection::sslRootCert, true},
        {"sslcrl", &ServerProtection::sslCrl, true},
        {"sslcrldir", &ServerProtection::sslCrlDir, true},
        {"sslcert", &ServerProtection::sslCert, true},
        {"sslkey", &ServerProtection::sslKey, true},
    };
    return all;
}

Location Location::parse(const QString& path) {
    Location location;
    location.m_path = path;
    // Tested before the file name, so a server path that ends in the dictionary suffix is still a
    // server.
    if (path.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        path.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        location.m_kind = Kind::Server;
        ServerPathReading reading = readServerPath(path);
        location.m_reading = std::make_shared<const ServerReading>(ServerReading{
            std::move(reading.where), std::move(reading.refusal), std::move(reading.secrets)});
    } else if (QFileInfo(path).fileName().endsWith(base::product::dictionarySuffix,
                                                   Qt::CaseInsensitive)) {
        // Only the file name decides: a folder "BROOK.ADDISON" is a folder.
        location.m_kind = Kind::Dictionary;
    }
    return location;
}

QString Location::shownPath() const {
    if (!m_reading)
        return m_path;
    // A copy, since the shared reading is constant and cannot be sorted in place.
    QList<std::pair<qsizetype, qsizetype>> secrets = m_reading->secrets;
    // From the last, so that each one's place stays where it was read.
    std::sort(secrets.begin(), secrets.end(), std::greater<>());
    QString shown = m_path;
    // With passwords at (5, 6) and (20, 4), the one at 20 is replaced first; starting at 5 would
    // shorten the text by three and move the other to 17.
    for (const auto& [start, length] : std::as_const(secrets))
        shown.replace(start, length, QStringLiteral("***"));
    return shown;
}

QString Location::folderPath() const {
    switch (m_kind) {
    case Kind::Server:
        // Refused when it is used.
        return m_reading->refusal.isEmpty() ? m_reading->server.folder() : m_path;
    case Kind::Dictionary:
        return QFileInfo(m_path).absolutePath();
    case Kind::Folder:
        break;
    }
    // Works on the text alone, without looking at the disk: "a//b/../c" becomes "a/c".
    return QDir::cleanPath(m_path);
}

const ServerSchema& Location::server() const {
    if (!isServer())
        throw EngineError(QStringLiteral("Not a server path."), m_path);
    if (!m_reading->refusal.isEmpty())
        throw EngineError(m_reading->refusal);
    // The reference points into the shared reading, so it lasts only as long as some Location
    // still holds that reading.
    return m_reading->server;
}

Location Location::child(const QString& name) const {
    return parse(m_path + u'/' + name);
}

Location Location::entry(const QString& name) const {
    return parse(base::Quillfen::NormalizeFolder(m_path) + name);
}

} // namespace engine
