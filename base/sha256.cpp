/*
 * Feeds bytes to an OpenSSL digest context and renders the result in hex. State holds the context
 * and one flag: the first step that fails, in the constructor or later, clears the flag for good,
 * and hex then returns an empty string.
 */
#include "base/sha256.h"

#include <openssl/evp.h>
#include <QByteArray>
#include <QFile>

namespace base {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool sound = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

bool Sha256::add(const void* bytes, size_t size) {
    m_state->sound = m_state->sound && EVP_DigestUpdate(m_state->context, bytes, size) == 1;
    return m_state->sound;
}

QString Sha256::hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!m_state->sound || EVP_DigestFinal_ex(m_state->context, digest, &size) != 1)
        return {};
    m_state->sound = false; // a context is finished once
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}

QString fileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Sha256 hash;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    // A read of 0 is the end of the file, -1 an error. An empty file skips the loop and still gets
    // a digest, that of no bytes.
    for (qint64 read; (read = file.read(buffer.data(), buffer.size())) != 0;) {
        if (read < 0 || !hash.add(buffer.constData(), size_t(read)))
            return {};
    }
    return hash.hex();
}

} // namespace base
