/*
 * Takes a server path apart into a RemotePath and writes one back in a single spelling.
 * parseRemotePath() first cuts out the query, then splits the login and the port from the host,
 * and last divides the remaining path into database, schema and file name. A password, a bad port,
 * an unknown option or a missing host or database ends in an EngineError through refuse().
 */
#include "remotepath.h"

#include "engineerror.h"
#include "pgbackend.h"

#include <QFileInfo>
#include <QStringList>

namespace practice {

namespace {

constexpr QLatin1String scheme{"postgresql://"};
constexpr QLatin1String shortScheme{"postgres://"};

[[noreturn]] void refuse(const QString& message) {
    // The path itself may carry a secret: it is never repeated.
    throw EngineError(message);
}

} // namespace

bool isRemotePath(const QString& path) {
    return path.startsWith(scheme, Qt::CaseInsensitive) ||
           path.startsWith(shortScheme, Qt::CaseInsensitive);
}

RemotePath parseRemotePath(const QString& path) {
    // Expects a path that isRemotePath() accepts; the scheme is skipped here, not checked.
    QString rest = path.mid(path.indexOf(QLatin1String("://")) + 3);
    const int slash = rest.indexOf(u'/');
    QString authority = slash < 0 ? rest : rest.left(slash);
    rest = slash < 0 ? QString() : rest.mid(slash);
    RemotePath where;

    // A query string ends at the next '/', where a concatenated schema begins.
    QString query;
    // The query may follow the host or a later part. "/db?sslmode=require/Quill" yields the query
    // "sslmode=require" and leaves "/db/Quill", so the schema appended behind it is still found.
    for (QString* part : {&authority, &rest}) {
        const int mark = part->indexOf(u'?');
        if (mark < 0)
            continue;
        const int end = part->indexOf(u'/', mark);
        query = part->mid(mark + 1, end < 0 ? -1 : end - mark - 1);
        part->remove(mark, end < 0 ? part->size() - mark : end - mark);
    }

    const int at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QString userInfo = authority.left(at);
        if (userInfo.contains(u':'))
            refuse(QStringLiteral("A server path must not carry a password; the login comes from "
                                  "the settings or the login dialog."));
        where.user = userInfo;
        authority = authority.mid(at + 1);
    }
    // Without a colon the port keeps its default, 5432. The host is lower-cased so that folder()
    // spells it one way.
    const int colon = authority.lastIndexOf(u':');
    where.host = (colon < 0 ? authority : authority.left(colon)).toLower();
    if (colon >= 0) {
        bool ok = false;
        where.port = authority.mid(colon + 1).toInt(&ok);
        // toInt() also fails on empty text, so "host:" is refused like "host:0" or "host:70000".
        if (!ok || where.port <= 0 || where.port > 65535)
            refuse(QStringLiteral("The server path has no valid port: ") + authority);
    }
    if (where.host.isEmpty())
        refuse(QStringLiteral("The server path names no host."));

    for (const QString& item : query.split(u'&', Qt::SkipEmptyParts)) {
        const QString key = item.section(u'=', 0, 0);
        if (key == QLatin1String("sslmode"))
            where.sslMode = item.section(u'=', 1);
        else if (key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
            refuse(QStringLiteral("A server path must not carry a password; the login comes from "
                                  "the settings or the login dialog."));
        else
            refuse(QStringLiteral("The server path has an option the program does not use: ") +
                   key);
    }

    // Empty parts are dropped, so doubled or trailing slashes do not matter: "/db//S/a/b.adt"
    // gives database db, schema S and file name "a/b.adt", and "/db/" gives schema public.
    const QStringList segments = rest.split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty())
        refuse(QStringLiteral("The server path names no database."));
    where.database = segments.at(0);
    where.schema = segments.value(1, QStringLiteral("public"));
    where.fileName = segments.mid(2).join(u'/');
    return where;
}

bool engineFileExists(const QString& path) {
    return isRemotePath(path) ? remoteFileExists(path) : QFileInfo::exists(path);
}

QString RemotePath::folder() const {
    QString text = scheme;
    if (!user.isEmpty())
        text += user + u'@';
    text += QStringLiteral("%1:%2/%3/%4").arg(host).arg(port).arg(database, schema);
    if (!sslMode.isEmpty())
        text += QStringLiteral("?sslmode=") + sslMode;
    return text;
}

} // namespace practice
