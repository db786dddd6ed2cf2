#include "engine/postgres/serverpath.h"

#include <algorithm>
#include <libpq-fe.h>
#include <new>
#include <QDir>
#include <QHash>
#include <QStringList>
#include <QUrl>

namespace engine {

namespace {

constexpr QLatin1String libpqScheme{"postgresql://"};

QString passwordRefusal() {
    return QStringLiteral("A server path must not carry a password; the login comes from the "
                          "settings or the login dialog.");
}

QString noValidHost(const QString& hostPort) {
    return QStringLiteral("The server path has no valid host: ") + hostPort;
}

// What libpq reads in the connection URI URI: each parameter it gives a
// value. None, with libpq's reason in ERROR, when it cannot read it.
// PQconninfoParse reads the text alone: neither the environment nor a
// service file.
std::optional<QHash<QByteArray, QString>> libpqReading(const QString& uri, QString& error) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.toUtf8().constData(), &message);
    if (!options) {
        // No reason only when libpq ran out of memory.
        if (!message)
            throw std::bad_alloc();
        error = QString::fromUtf8(message).trimmed();
        PQfreemem(message);
        return std::nullopt;
    }
    QHash<QByteArray, QString> values;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (o->val)
            values.insert(o->keyword, QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);
    return values;
}

QString unreadable(const QString& error) {
    return QStringLiteral("libpq cannot read the server path: ") + error;
}

// A setting's keyword as written, and as libpq reads it (decoded).
QString keyOf(const QString& item) {
    return item.section(u'=', 0, 0);
}

QString decodedKey(const QString& key) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(key.toUtf8()));
}

bool isPasswordKey(const QString& key) {
    return decodedKey(key).compare(QLatin1String("password"), Qt::CaseInsensitive) == 0;
}

const ServerProtection::Setting* settingNamed(const QString& key) {
    const QString name = decodedKey(key);
    const auto& all = ServerProtection::settings();
    const auto found = std::find_if(all.cbegin(), all.cend(), [&](const auto& setting) {
        return name == QLatin1String(setting.name);
    });
    return found == all.cend() ? nullptr : &*found;
}

// Fills WHERE's protection from the settings ITEMS (each "name=value" as
// written), whose first of each name libpq has read into READ; returns why
// the program cannot use them, or nothing.
QString takeSettings(const QStringList& items, const QHash<QByteArray, QString>& read,
                     ServerProtection& protection) {
    static const QStringList sslModes{QStringLiteral("disable"),   QStringLiteral("allow"),
                                      QStringLiteral("prefer"),    QStringLiteral("require"),
                                      QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    QList<const ServerProtection::Setting*> taken;
    for (const QString& item : items) {
        const QString key = keyOf(item);
        if (isPasswordKey(key))
            return passwordRefusal();
        const ServerProtection::Setting* setting = settingNamed(key);
        if (!setting)
            return QStringLiteral("The server path has an option the program does not use: ") + key;
        QString value = read.value(setting->name);
        if (taken.contains(setting)) {
            // A later one, which libpq reads alone.
            QString error;
            const auto again = libpqReading(libpqScheme + u'?' + item, error);
            if (!again)
                return unreadable(error);
            value = again->value(setting->name);
            if (value != protection.*setting->value)
                return QStringLiteral("The server path sets %1 twice.").arg(key);
        }
        if (setting->isFile && !QDir::isAbsolutePath(value))
            // Never a file found from the working directory. A '/' in the
            // query would begin the schema: a path writes it %2F.
            return QStringLiteral("The server path's %1 is not an absolute file path (write "
                                  "each / in it as %2F).")
                .arg(key);
        if (!setting->isFile && !sslModes.contains(value))
            return QStringLiteral("The server path has an sslmode the program does not know.");
        protection.*setting->value = value;
        taken << setting;
    }
    return {};
}

// Fills WHERE (but its database) from AUTHORITY ("[user@]host[:port]"),
// DATABASE and the settings ITEMS, each as written; returns why the program
// cannot use them, or nothing. The checks run in a fixed order, so that a
// path with several faults is always refused for the same one.
QString readServer(const QString& authority, const QString& database, const QStringList& items,
                   ServerSchema& where) {
    // A ':' before the last '@' is a password: also an empty one, which
    // libpq takes as none, and one holding an unescaped '@', where libpq
    // would read the rest as the host and a message could repeat it.
    const qsizetype lastAt = authority.lastIndexOf(u'@');
    if (lastAt >= 0 && authority.left(lastAt).contains(u':'))
        return passwordRefusal();

    // libpq reads the first setting of each name; a later one is compared
    // with it below.
    QStringList firsts;
    QList<const ServerProtection::Setting*> named;
    for (const QString& item : items) {
        const ServerProtection::Setting* setting = settingNamed(keyOf(item));
        if (setting && !named.contains(setting)) {
            firsts << item;
            named << setting;
        }
    }
    QString uri = libpqScheme + authority + u'/' + database;
    if (!firsts.isEmpty())
        uri += u'?' + firsts.join(u'&');
    // The host and port as written, for messages: libpq's role ends at the
    // first '@'.
    const QString hostPort = authority.mid(authority.indexOf(u'@') + 1);
    QString error;
    const auto read = libpqReading(uri, error);
    if (!read) {
        QString hostError;
        if (!libpqReading(libpqScheme + hostPort, hostError))
            return noValidHost(hostPort);
        return unreadable(error);
    }

    // libpq reads a list of hosts (and of ports) where the program takes one.
    const QString host = read->value("host");
    if (host.contains(u','))
        return noValidHost(hostPort);
    if (read->contains("port")) {
        bool ok = false;
        where.port = read->value("port").toInt(&ok);
        if (!ok || where.port <= 0 || where.port > 65535)
            return QStringLiteral("The server path has no valid port: ") + hostPort;
    }
    if (host.isEmpty())
        return QStringLiteral("The server path names no host.");
    // The host in one spelling, as servers are compared. libpq has decoded
    // it: a '%' left in it is none of a host's (and QUrl would decode it
    // again).
    QUrl url;
    if (!host.contains(u'%'))
        url.setHost(host, QUrl::TolerantMode);
    where.host = url.host();
    if (!url.isValid() || where.host.isEmpty())
        return noValidHost(hostPort);
    where.user = read->value("user");

    if (QString refusal = takeSettings(items, *read, where.protection); !refusal.isEmpty())
        return refusal;
    where.database = read->value("dbname");
    return {};
}

// A segment after the database (the schema, a file's name), decoded as
// libpq decodes the database's.
std::optional<QString> decodedSegment(const QString& segment, QString& error) {
    const auto read = libpqReading(libpqScheme + u'/' + segment, error);
    return read ? std::optional(read->value("dbname")) : std::nullopt;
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

} // namespace

ServerPathReading readServerPath(const QString& path) {
    ServerPathReading reading;
    // The path without its query strings, where each of its characters is
    // in PATH, and the query strings' settings.
    QString bare;
    QList<qsizetype> at;
    QStringList items;
    for (qsizetype i = path.indexOf(QLatin1String("://")) + 3; i < path.size();) {
        if (path.at(i) != u'?') {
            bare += path.at(i);
            at << i++;
            continue;
        }
        qsizetype end = path.indexOf(u'/', i);
        if (end < 0)
            end = path.size();
        for (qsizetype start = i + 1; start < end;) {
            qsizetype amp = path.indexOf(u'&', start);
            if (amp < 0 || amp > end)
                amp = end;
            const QString item = path.mid(start, amp - start);
            if (!item.isEmpty())
                items << item;
            if (const qsizetype equals = item.indexOf(u'=');
                equals >= 0 && isPasswordKey(keyOf(item)))
                reading.secrets.append({start + equals + 1, item.size() - equals - 1});
            start = amp + 1;
        }
        i = end;
    }
    const qsizetype slash = bare.indexOf(u'/');
    const QString authority = slash < 0 ? bare : bare.left(slash);
    const QStringList segments = bare.mid(authority.size()).split(u'/', Qt::SkipEmptyParts);
    if (const qsizetype lastAt = authority.lastIndexOf(u'@'); lastAt >= 0) {
        if (const qsizetype colon = authority.indexOf(u':'); colon >= 0 && colon < lastAt)
            reading.secrets.prepend({at.at(colon + 1), at.at(lastAt) - at.at(colon + 1)});
    }
    // A password holding an unescaped '/' ends the part before the database
    // early ("clerk:pa/ss@srv"): a ':' followed by no port number and an '@'
    // further on are a password's, masked up to that '@' and never repeated.
    bool slashInPassword = false;
    if (const qsizetype colon = authority.indexOf(u':');
        colon >= 0 && !authority.contains(u'@') && !authority.startsWith(u'[')) {
        const QString port = authority.mid(colon + 1);
        const bool number = !port.isEmpty() && std::all_of(port.cbegin(), port.cend(),
                                                           [](QChar c) { return c.isDigit(); });
        if (const qsizetype laterAt = bare.indexOf(u'@', authority.size());
            !number && laterAt >= 0) {
            reading.secrets.prepend({at.at(colon + 1), at.at(laterAt) - at.at(colon + 1)});
            slashInPassword = true;
        }
    }

    ServerSchema& where = reading.where;
    // libpq reads a C string: a NUL would end the path early.
    reading.refusal = path.contains(QChar(0))
                          ? QStringLiteral("The server path holds a NUL character.")
                      : slashInPassword ? passwordRefusal()
                                        : readServer(authority, segments.value(0), items, where);
    if (!reading.refusal.isEmpty())
        return reading;
    if (where.database.isEmpty()) {
        reading.refusal = QStringLiteral("The server path names no database.");
        return reading;
    }
    QStringList names;
    for (const QString& segment : segments.mid(1)) {
        QString error;
        const std::optional<QString> name = decodedSegment(segment, error);
        if (!name) {
            reading.refusal = unreadable(error);
            return reading;
        }
        names << *name;
    }
    if (!names.isEmpty())
        where.schema = names.takeFirst();
    where.fileName = names.join(u'/');
    return reading;
}

std::optional<ServerSchema> readTrustedEntry(const QString& entry) {
    const qsizetype mark = entry.indexOf(u'?');
    QString server = entry.left(mark);
    // Only a host and a port: no role, no path, no escapes.
    if (entry.contains(QChar(0)) || server.isEmpty() || server.contains(u'/') ||
        server.contains(u'@') || server.contains(u'#') || server.contains(u'%'))
        return std::nullopt;
    if (server.count(u':') > 1 && !server.startsWith(u'['))
        server = u'[' + server + u']';
    const QStringList items =
        mark < 0 ? QStringList() : entry.mid(mark + 1).split(u'&', Qt::SkipEmptyParts);
    ServerSchema where;
    if (!readServer(server, {}, items, where).isEmpty())
        return std::nullopt;
    return where;
}

QString spelledHost(const QString& host) {
    return host.contains(u':') ? u'[' + host + u']' : host;
}

QString ServerSchema::folder() const {
    QString text = libpqScheme;
    if (!user.isEmpty())
        text += spelled(user, QLatin1String("@:")) + u'@';
    text += spelledHost(host) + u':' + QString::number(port) + u'/' + spelled(database) + u'/' +
            spelled(schema);
    return text + protection.query();
}

QString ServerProtection::query() const {
    QStringList items;
    for (const Setting& setting : settings()) {
        if (const QString& value = this->*setting.value; !value.isEmpty())
            items << QLatin1String(setting.name) + u'=' + spelled(value, QLatin1String("&="));
    }
    return items.isEmpty() ? QString() : u'?' + items.join(u'&');
}

} // namespace engine
