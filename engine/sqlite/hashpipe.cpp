/*
 * Passes buffer indexes round between one writer and one hashing thread: submit queues the filled
 * buffer in m_full, and hashing returns it through m_free. The mutex guards both lists and
 * m_ended. Bytes and hash state are used outside it, since an index is in one place at a time and
 * the state is the thread's until joined.
 */
#include "engine/sqlite/hashpipe.h"

#include <QByteArray>
#include <system_error>

namespace engine {

namespace {

// Enough that neither side waits on the other for long.
constexpr size_t buffers = 4;

} // namespace

HashPipe::HashPipe() {
    static const bool ready = sodium_init() >= 0;
    Q_UNUSED(ready);
    crypto_generichash_init(&m_state, nullptr, 0, crypto_generichash_BYTES);
    // One buffer is enough for a stream that never calls submit, which then starts no thread.
    m_buffers.push_back(std::make_unique<unsigned char[]>(capacity));
}

HashPipe::~HashPipe() {
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

unsigned char* HashPipe::submit(size_t size) {
    if (!m_thread.joinable() && !m_inline) {
        try {
            // All buffers exist before the thread starts, because it reads the vector unlocked.
            // With buffer 0 current, m_free becomes 1, 2, 3 and 3 is lent next.
            while (m_buffers.size() < buffers)
                m_buffers.push_back(std::make_unique<unsigned char[]>(capacity));
            for (size_t i = 0; i < m_buffers.size(); ++i) {
                if (i != m_current)
                    m_free.push_back(i);
            }
            m_thread = std::thread(&HashPipe::hashing, this);
        } catch (const std::exception&) {
            // No thread, or no memory for the buffers: hashed here.
            m_inline = true;
        }
    }
    if (m_inline) {
        crypto_generichash_update(&m_state, buffer(), size);
        return buffer();
    }
    std::unique_lock lock(m_mutex);
    m_full.emplace_back(m_current, size);
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    m_current = m_free.back();
    m_free.pop_back();
    return buffer();
}

void HashPipe::hashing() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ended || !m_full.empty(); });
        // Reached with an empty queue only once ended, so buffers still queued are hashed first.
        if (m_full.empty())
            return;
        const auto [index, size] = m_full.front();
        m_full.pop_front();
        lock.unlock();
        crypto_generichash_update(&m_state, m_buffers[index].get(), size);
        lock.lock();
        m_free.push_back(index);
        m_changed.notify_all();
    }
}

QString HashPipe::result(size_t size) {
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            // Queued under the same lock that sets the end, so the thread cannot leave without the
            // last bytes.
            m_full.emplace_back(m_current, size);
            m_ended = true;
        }
        m_changed.notify_all();
        m_thread.join();
    } else {
        crypto_generichash_update(&m_state, buffer(), size);
    }
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash_final(&m_state, digest, sizeof digest);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex());
}

} // namespace engine
