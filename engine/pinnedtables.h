#pragma once

#include <memory>
#include <QStringList>

namespace engine {

class Backend;

// Tables kept reachable (attached, in use) for as long as the guard holds
// them: by an open dataset, a running transaction, a statement being
// prepared. Releasing after the back end is gone (disconnected) is harmless.
class PinnedTables {
public:
    PinnedTables() = default;
    ~PinnedTables() { release(); }
    PinnedTables(const PinnedTables&) = delete;
    PinnedTables& operator=(const PinnedTables&) = delete;

    // Pins the table on the back end and holds it.
    void add(Backend& backend, const QString& key);
    void release() noexcept;
    const QStringList& keys() const { return m_keys; }

private:
    std::weak_ptr<Backend> m_backend;
    QStringList m_keys;
};

} // namespace engine
