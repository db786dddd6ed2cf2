#pragma once

#include <functional>
#include <optional>
#include <QString>
#include <QStringList>

namespace engine {

// The user name and login secret of a connection to a data dictionary.
// The secret is never logged, shown or put in an error text.
struct Login {
    QString userName;
    QString secret;
};

// Supplies the login for PATH when the engine asks for one (connecting to a
// data dictionary); no login cancels the connect.
using LoginProvider = std::function<std::optional<Login>(const QString& path)>;

// PracticeUserName and PracticeLoginSecret: the shipped settings (beside the
// program in a build tree, the conffile under /etc once installed),
// overridden by the user's own settings. Throws an EngineError naming the
// user's file when it holds the secret and its group or others have any
// access to it (chmod 600).
Login practiceLogin();
// The same as a provider: the login from settings, with no prompt.
std::optional<Login> loginFromSettings(const QString& path);

// TrustedServers: the servers besides the root data folder's that the
// login may go to, as host[:port] entries separated by commas or spaces,
// from the same settings (see servertrust.h).
QStringList trustedServersSetting();

// The shipped settings file: copy-custom-data.ini beside the program when
// there is one, else the system-wide one.
QString shippedSettingsFile();

// Why the login may be missing although it is set: the user's or the
// shipped settings file exists but cannot be read, named with the system's
// reason ("/etc/xdg/QuillFen/copy-custom-data.conf cannot be read:
// Permission denied"), and the group that may read it when there is one.
// Empty when each file can be read or is not there.
QString unreadableSettings();

} // namespace engine
