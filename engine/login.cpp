#include "engine/login.h"

#include "engine/engineerror.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <unistd.h>

namespace engine {

namespace {

const QString userNameKey = QStringLiteral("PracticeUserName");
const QString secretKey = QStringLiteral("PracticeLoginSecret");
const QString trustedServersKey = QStringLiteral("TrustedServers");
const QString organization = QStringLiteral("QuillFen");
const QString application = QStringLiteral("copy-custom-data");

QString userSettingsFile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, organization, application)
        .fileName();
}

// A value the user set wins over the shipped one, key by key.
QVariant practiceSetting(const QString& key) {
    const QSettings shipped(shippedSettingsFile(), QSettings::IniFormat);
    QSettings user(QSettings::NativeFormat, QSettings::UserScope, organization, application);
    // The user's own file only: the shipped values come from the file above.
    user.setFallbacksEnabled(false);
    if (!user.contains(key))
        return shipped.value(key);
    // As libpq does with a password file: a secret that others may read or
    // change is not used.
    constexpr QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (key == secretKey && (QFileInfo(user.fileName()).permissions() & others))
        throw EngineError(QStringLiteral("The settings file %1 holds %2 and others may read or "
                                         "change it, so the secret is not taken from it: make "
                                         "it yours alone (chmod 600 %1).")
                              .arg(user.fileName(), secretKey));
    return user.value(key);
}

// The system's reason why a file that is there cannot be opened for
// reading; empty when it can be, or is not there at all. QSettings reads
// such a file as an empty one.
QString unreadable(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno == ENOENT || errno == ENOTDIR)
        return {};
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QString shippedSettingsFile() {
    // A build tree carries the file beside the program; an installed program
    // has it as the administrator's conffile, /etc/xdg/QuillFen/copy-custom-data.conf
    // (Qt's system scope, which follows XDG_CONFIG_DIRS).
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/copy-custom-data.ini");
    if (QFileInfo(beside).isFile())
        return beside;
    return QSettings(QSettings::NativeFormat, QSettings::SystemScope, organization, application)
        .fileName();
}

QString unreadableSettings() {
    for (const QString& file : {userSettingsFile(), shippedSettingsFile()}) {
        const QString reason = unreadable(file);
        if (reason.isEmpty())
            continue;
        QString text = QStringLiteral("%1 cannot be read: %2").arg(file, reason);
        const QFileInfo info(file);
        if (info.permission(QFile::ReadGroup) && !info.group().isEmpty())
            text += QStringLiteral(" (it is for the group %1)").arg(info.group());
        return text;
    }
    return {};
}

Login practiceLogin() {
    return Login{practiceSetting(userNameKey).toString(), practiceSetting(secretKey).toString()};
}

std::optional<Login> loginFromSettings(const QString& path) {
    Login login = practiceLogin();
    // A login that is set but out of reach is said so, not tried as an
    // empty one ("Login failed for user ''").
    if (login.userName.isEmpty() && login.secret.isEmpty()) {
        if (const QString unreadable = unreadableSettings(); !unreadable.isEmpty())
            throw EngineError(QStringLiteral("No login: the settings file ") + unreadable, path);
    }
    return login;
}

QStringList trustedServersSetting() {
    // QSettings reads an unquoted list with commas as a list, a quoted one
    // (or a single entry) as one text: both are split the same way.
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QStringList entries;
    for (const QString& item : practiceSetting(trustedServersKey).toStringList())
        entries += item.split(separators, Qt::SkipEmptyParts);
    return entries;
}

} // namespace engine
