/*
 * Holds table keys pinned on one back end at a time; moving to another first unpins those held.
 */
#include "engine/pinnedtables.h"

#include "engine/backend.h"

namespace engine {

void PinnedTables::add(Backend& backend, const QString& key) {
    const std::shared_ptr<Backend> current = m_backend.lock();
    if (current.get() != &backend) {
        release();
        m_backend = backend.weak_from_this();
    }
    // Recorded only after pin() succeeds: a key whose pin() throws is not unpinned later.
    backend.pin(key);
    m_keys.append(key);
}

void PinnedTables::release() noexcept {
    if (const std::shared_ptr<Backend> backend = m_backend.lock()) {
        for (const QString& key : std::as_const(m_keys)) {
            backend->unpin(key);
        }
    }
    m_keys.clear();
    m_backend.reset();
}

} // namespace engine
