#include "connection.h"

#include "engineerror.h"
#include "freetable.h"
#include "remotepath.h"

#include <QDir>
#include <QFileInfo>

namespace practice {

Connection::Connection() = default;

Connection::~Connection() {
    try {
        disconnect();
    } catch (...) {
        // Nothing can be reported from a destructor; the back end is gone regardless.
    }
}

void Connection::setPath(const QString& path) {
    if (isConnected()) {
        throw EngineError(
            QStringLiteral("Cannot change the path of an open connection; disconnect it first."),
            m_path);
    }
    m_path = path;
}

bool Connection::isRemote() const {
    return isRemotePath(m_path);
}

bool Connection::isDictionaryPath(const QString& path) {
    // Only the file name decides: a folder "BROOK.ADDISON" is a folder. A
    // server checks the login itself and has no dictionary file.
    return !isRemotePath(path) && QFileInfo(path).fileName().endsWith(u".ADD", Qt::CaseInsensitive);
}

void Connection::setBusyTimeoutMs(int ms) {
    m_busyTimeoutMs = ms;
    if (m_backend) {
        m_backend->setBusyTimeoutMs(ms);
    }
}

QString Connection::folderOf(const QString& path) {
    if (isRemotePath(path)) {
        try {
            return parseRemotePath(path).folder();
        } catch (const EngineError&) {
            return path; // refused when connecting
        }
    }
    if (isDictionaryPath(path)) {
        return QFileInfo(path).absolutePath();
    }
    return QDir::cleanPath(path);
}

QStringList Connection::tableNames() const {
    if (m_backend) {
        return m_backend->tableNames();
    }
    if (isDictionary()) {
        throw EngineError(QStringLiteral("Connect to the data dictionary to list its tables."),
                          m_path);
    }
    if (isRemote()) {
        throw EngineError(QStringLiteral("Connect to the server to list its tables."), folder());
    }
    return freeTableNames(folder());
}

QString Connection::tableKey(const QString& nameOrFile) {
    QString key = nameOrFile.trimmed();
    if (key.endsWith(u".ADT", Qt::CaseInsensitive)) {
        key.chop(4);
    }
    return key.toUpper();
}

void Connection::connect() {
    if (m_backend) {
        return;
    }
    if (m_path.trimmed().isEmpty()) {
        throw EngineError(
            QStringLiteral("Must specify connection string before getting a server connection."));
    }
    m_backend = Backend::open(
        m_path, {m_loginProvider, m_busyTimeoutMs, m_atomicAcrossTables, m_loginPrompts});
}

void Connection::disconnect() {
    // Closing removes each dataset from the list, so walk a copy.
    const auto datasets = m_datasets;
    for (const auto& dataset : datasets) {
        dataset.second();
    }
    m_backend.reset();
}

Backend& Connection::backend() {
    connect();
    return *m_backend;
}

void Connection::registerDataset(const void* dataset, std::function<void()> close) {
    unregisterDataset(dataset);
    m_datasets.append({dataset, std::move(close)});
}

void Connection::unregisterDataset(const void* dataset) {
    m_datasets.removeIf([dataset](const auto& entry) { return entry.first == dataset; });
}

} // namespace practice
