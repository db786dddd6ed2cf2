#pragma once

#include <cstddef>
#include <memory>
#include <QString>

namespace base {

// SHA-256 of bytes given piece by piece, in hex at its end: the digest of a
// backup's files. By OpenSSL's libcrypto, which libpq uses too, several
// times as fast as Qt's where the processor has instructions for it, which
// the copy of a large table file notices.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False once any call has failed: the digest is then none.
    bool add(const void* bytes, size_t size);
    // The digest in lower-case hex; empty when it could not be made.
    QString hex();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// SHA-256 of the file's bytes, in hex; empty when it cannot be read.
QString fileSha256(const QString& path);

} // namespace base
