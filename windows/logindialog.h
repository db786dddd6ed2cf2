#pragma once

#include "engine/login.h"

#include <optional>

class QWidget;

namespace windows {

// Asks for the login of a data dictionary: user name and a masked secret.
// Nothing when the user cancels.
std::optional<engine::Login> askLogin(QWidget* parent, const QString& dictionaryPath);

} // namespace windows
