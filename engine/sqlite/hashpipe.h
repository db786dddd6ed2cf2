#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <QString>
#include <sodium.h>
#include <thread>
#include <vector>

namespace engine {

// BLAKE2b (libsodium's generic hash, 32 bytes) over a stream of bytes
// written into the buffers it lends: once the stream outgrows one buffer,
// the hashing runs on a thread of its own while the writer fills the next,
// so that a long stream costs the longer of making it and hashing it rather
// than both. The digest is the same either way: the bytes are hashed in the
// order they were written.
class HashPipe {
public:
    static constexpr size_t capacity = 256 * 1024;

    HashPipe();
    ~HashPipe();
    HashPipe(const HashPipe&) = delete;
    HashPipe& operator=(const HashPipe&) = delete;

    // The buffer to write into, CAPACITY bytes.
    unsigned char* buffer() const { return m_buffers[m_current].get(); }
    // Hands over the first SIZE bytes of the buffer; returns the next one.
    unsigned char* submit(size_t size);
    // The digest in hex of every byte handed over and of the first SIZE
    // bytes of the buffer. Once only.
    QString result(size_t size);

private:
    void hashing();

    crypto_generichash_state m_state;
    std::vector<std::unique_ptr<unsigned char[]>> m_buffers;
    size_t m_current = 0;
    bool m_inline = false; // no thread could be had
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<size_t, size_t>> m_full; // buffer and size, in order
    std::vector<size_t> m_free;
    bool m_ended = false;
    std::thread m_thread;
};

} // namespace engine
