/*
 * Reads the login for a data dictionary from two INI files, anew on each call, so a changed
 * setting counts at the next one.
 */
#include "login.h"

#include <QCoreApplication>
#include <QSettings>

namespace practice {

namespace {

const QString userNameKey = QStringLiteral("PracticeUserName");
const QString secretKey = QStringLiteral("PracticeLoginSecret");

} // namespace

QString shippedSettingsFile() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/copy-custom-data.ini");
}

Login practiceLogin() {
    const QSettings shipped(shippedSettingsFile(), QSettings::IniFormat);
    const QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QuillFen"),
                         QStringLiteral("copy-custom-data"));
    // A value the user set wins over the shipped one, key by key.
    const auto read = [&](const QString& key) {
        // Presence decides, not content: a key the user set to empty text still hides the shipped
        // value.
        return user.contains(key) ? user.value(key).toString() : shipped.value(key).toString();
    };
    return Login{read(userNameKey), read(secretKey)};
}

// Ignores the path and never returns an empty optional.
std::optional<Login> loginFromSettings(const QString&) {
    return practiceLogin();
}

} // namespace practice
