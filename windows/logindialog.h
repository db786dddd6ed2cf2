#pragma once

#include "login.h"

#include <optional>

class QWidget;

// Asks for the login of a data dictionary: user name and a masked secret.
// Nothing when the user cancels.
std::optional<practice::Login> askLogin(QWidget* parent, const QString& dictionaryPath);
