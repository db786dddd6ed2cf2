#include "location.h"

#include "engineerror.h"
#include "quillfen.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace practice {

namespace {

constexpr QLatin1String scheme{"postgresql://"};
constexpr QLatin1String shortScheme{"postgres://"};

QString passwordRefusal() {
    return QStringLiteral("A server path must not carry a password; the login comes from the "
                          "settings or the login dialog.");
}

// A name of the path with its %XX escapes decoded; an escape that is none
// ("%zz") stays as written.
QString decoded(const QString& text) {
    QUrl url;
    url.setPath(text, QUrl::TolerantMode);
    return url.path(QUrl::FullyDecoded);
}

// A name as a path writes it: escaped where it would end its part of the
// path or be read as an escape.
QString spelled(const QString& name, QLatin1String alsoEscaped = {}) {
    QString text;
    for (const QChar c : name) {
        if (c == u'%' || c == u'/' || c == u'?' || c == u'#' || c.unicode() <= 0x20 ||
            c.unicode() == 0x7f || alsoEscaped.contains(c))
            text += u'%' + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            text += c;
    }
    return text;
}

// Takes every query string out of TEXT. One ends at the next '/', where a
// concatenated schema begins.
QStringList takeQueryItems(QString& text) {
    QStringList items;
    for (int mark = text.indexOf(u'?'); mark >= 0; mark = text.indexOf(u'?')) {
        int end = text.indexOf(u'/', mark);
        if (end < 0)
            end = text.size();
        items += text.mid(mark + 1, end - mark - 1).split(u'&', Qt::SkipEmptyParts);
        text.remove(mark, end - mark);
    }
    return items;
}

// Fills WHERE from the server path PATH; returns why the program cannot use
// the path, or nothing. The checks run in a fixed order, so that a path with
// several faults is always refused for the same one.
QString parseServer(const QString& path, ServerSchema& where) {
    QString rest = path.mid(path.indexOf(QLatin1String("://")) + 3);
    const QStringList query = takeQueryItems(rest);
    const int slash = rest.indexOf(u'/');
    const QString authority = slash < 0 ? rest : rest.left(slash);
    const QStringList segments = rest.mid(authority.size()).split(u'/', Qt::SkipEmptyParts);

    QString hostPort = authority;
    if (const int at = authority.lastIndexOf(u'@'); at >= 0) {
        const QString userInfo = authority.left(at);
        if (userInfo.contains(u':'))
            return passwordRefusal();
        where.user = decoded(userInfo);
        hostPort = authority.mid(at + 1);
    }
    // An IPv6 address is in brackets; the port follows the last colon outside them.
    const int close = hostPort.startsWith(u'[') ? hostPort.indexOf(u']') : -1;
    const int colon = hostPort.lastIndexOf(u':');
    const bool hasPort = colon > close;
    if (hasPort) {
        bool ok = false;
        where.port = hostPort.mid(colon + 1).toInt(&ok);
        if (!ok || where.port <= 0 || where.port > 65535)
            return QStringLiteral("The server path has no valid port: ") + hostPort;
    }
    const QString host = hasPort ? hostPort.left(colon) : hostPort;
    if (host.isEmpty())
        return QStringLiteral("The server path names no host.");
    QUrl url;
    url.setHost(host, QUrl::TolerantMode);
    where.host = url.host();
    if (!url.isValid() || where.host.isEmpty())
        return QStringLiteral("The server path has no valid host: ") + hostPort;

    if (QString refusal = where.protection.take(query); !refusal.isEmpty())
        return refusal;

    if (segments.isEmpty())
        return QStringLiteral("The server path names no database.");
    where.database = decoded(segments.at(0));
    if (segments.size() > 1)
        where.schema = decoded(segments.at(1));
    QStringList file;
    for (const QString& segment : segments.mid(2))
        file << decoded(segment);
    where.fileName = file.join(u'/');
    return {};
}

} // namespace

QString ServerSchema::folder() const {
    QString text = scheme;
    if (!user.isEmpty())
        text += spelled(user, QLatin1String("@:")) + u'@';
    text += host.contains(u':') ? u'[' + host + u']' : host;
    text += u':' + QString::number(port) + u'/' + spelled(database) + u'/' + spelled(schema);
    return text + protection.query();
}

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

QString ServerProtection::query() const {
    QStringList items;
    for (const Setting& setting : settings()) {
        if (const QString& value = this->*setting.value; !value.isEmpty())
            items << QLatin1String(setting.name) + u'=' + spelled(value, QLatin1String("&="));
    }
    return items.isEmpty() ? QString() : u'?' + items.join(u'&');
}

QString ServerProtection::take(const QStringList& items) {
    static const QStringList sslModes{QStringLiteral("disable"),   QStringLiteral("allow"),
                                      QStringLiteral("prefer"),    QStringLiteral("require"),
                                      QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    for (const QString& item : items) {
        const QString key = item.section(u'=', 0, 0);
        if (key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
            return passwordRefusal();
        const auto setting =
            std::find_if(settings().cbegin(), settings().cend(),
                         [&](const Setting& s) { return key == QLatin1String(s.name); });
        if (setting == settings().cend())
            return QStringLiteral("The server path has an option the program does not use: ") + key;
        const QString value = decoded(item.section(u'=', 1));
        QString& slot = this->*setting->value;
        if (!slot.isEmpty() && slot != value)
            return QStringLiteral("The server path sets %1 twice.").arg(key);
        if (setting->isFile && !QDir::isAbsolutePath(value))
            // Never a file found from the working directory. A '/' in the
            // query would begin the schema: a path writes it %2F.
            return QStringLiteral("The server path's %1 is not an absolute file path (write "
                                  "each / in it as %2F).")
                .arg(key);
        if (!setting->isFile && !sslModes.contains(value))
            return QStringLiteral("The server path has an sslmode the program does not know.");
        slot = value;
    }
    return {};
}

Location Location::parse(const QString& path) {
    Location location;
    location.m_path = path;
    if (path.startsWith(scheme, Qt::CaseInsensitive) ||
        path.startsWith(shortScheme, Qt::CaseInsensitive)) {
        location.m_kind = Kind::Server;
        location.m_refusal = parseServer(path, location.m_server);
    } else if (QFileInfo(path).fileName().endsWith(QLatin1String(".ADD"), Qt::CaseInsensitive)) {
        // Only the file name decides: a folder "BROOK.ADDISON" is a folder.
        location.m_kind = Kind::Dictionary;
    }
    return location;
}

QString Location::folderPath() const {
    switch (m_kind) {
    case Kind::Server:
        return m_refusal.isEmpty() ? m_server.folder() : m_path; // refused when it is used
    case Kind::Dictionary:
        return QFileInfo(m_path).absolutePath();
    case Kind::Folder:
        break;
    }
    return QDir::cleanPath(m_path);
}

const ServerSchema& Location::server() const {
    if (!isServer())
        throw EngineError(QStringLiteral("Not a server path."), m_path);
    if (!m_refusal.isEmpty())
        throw EngineError(m_refusal);
    return m_server;
}

Location Location::child(const QString& name) const {
    return parse(m_path + u'/' + name);
}

Location Location::entry(const QString& name) const {
    return parse(Quillfen::NormalizeFolder(m_path) + name);
}

} // namespace practice
