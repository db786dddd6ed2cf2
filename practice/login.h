#pragma once

#include <QString>

namespace practice {

// The user name and login secret of a connection to a data dictionary.
// The secret is never logged, shown or put in an error text.
struct Login {
    QString userName;
    QString secret;
};

// PracticeUserName and PracticeLoginSecret: the settings file shipped beside
// the program (copy-custom-data.ini), overridden by the user's own settings.
Login practiceLogin();

// The settings file that ships beside the program.
QString shippedSettingsFile();

} // namespace practice
