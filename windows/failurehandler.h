#pragma once

#include <functional>

namespace base {
class Messages;
} // namespace base

namespace windows {

// Qt lets no exception pass through its event loop, so every command runs
// its body through runGuarded: a failure that escapes is shown through the
// message seam with its text and control returns to the event loop.
void runGuarded(base::Messages& messages, const std::function<void()>& command);

} // namespace windows
