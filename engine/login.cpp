#include "login.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace practice {

namespace {

const QString userNameKey = QStringLiteral("PracticeUserName");
const QString secretKey = QStringLiteral("PracticeLoginSecret");
const QString organization = QStringLiteral("QuillFen");
const QString application = QStringLiteral("copy-custom-data");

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

Login practiceLogin() {
    const QSettings shipped(shippedSettingsFile(), QSettings::IniFormat);
    QSettings user(QSettings::NativeFormat, QSettings::UserScope, organization, application);
    // The user's own file only: the shipped values come from the file above.
    user.setFallbacksEnabled(false);
    // A value the user set wins over the shipped one, key by key.
    const auto read = [&](const QString& key) {
        return user.contains(key) ? user.value(key).toString() : shipped.value(key).toString();
    };
    return Login{read(userNameKey), read(secretKey)};
}

std::optional<Login> loginFromSettings(const QString&) {
    return practiceLogin();
}

} // namespace practice
