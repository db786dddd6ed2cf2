#include "cli/terminal/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <QByteArray>
#include <unistd.h>

namespace cli::terminal {

namespace {

std::mutex consoleMutex;
QString failure;         // of standard output; guarded by consoleMutex
bool readerGone = false; // guarded by consoleMutex
QByteArray live;         // the live line as drawn; guarded by consoleMutex

// 0, or the error of the write.
int put(std::FILE* stream, const QByteArray& bytes) {
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) != size_t(bytes.size()) ||
        std::fflush(stream) != 0)
        return errno ? errno : EIO;
    return 0;
}

// "\r" and "erase to the end of the line": the live line gone, the cursor
// where it began.
void takeLiveLineAway() {
    if (!live.isEmpty())
        put(stderr, QByteArrayLiteral("\r\x1b[K"));
}

void drawLiveLine() {
    if (!live.isEmpty())
        put(stderr, live);
}

} // namespace

bool writeOut(const QString& text) {
    const std::lock_guard lock(consoleMutex);
    if (!failure.isEmpty())
        return false;
    takeLiveLineAway();
    if (const int error = put(stdout, text.toUtf8())) {
        failure = QString::fromLocal8Bit(std::strerror(error));
        readerGone = error == EPIPE;
    }
    drawLiveLine();
    return failure.isEmpty();
}

void writeError(const QString& text) {
    const std::lock_guard lock(consoleMutex);
    takeLiveLineAway();
    put(stderr, text.toUtf8());
    drawLiveLine();
}

QString outputFailure() {
    const std::lock_guard lock(consoleMutex);
    return failure;
}

bool outputReaderGone() {
    const std::lock_guard lock(consoleMutex);
    return readerGone;
}

bool redrawingTerminal() {
    if (!isatty(STDERR_FILENO))
        return false;
    const QByteArray term = qgetenv("TERM");
    return !term.isEmpty() && term != "dumb";
}

void showLiveLine(const QString& line) {
    const std::lock_guard lock(consoleMutex);
    const QByteArray drawn = line.isEmpty() ? QByteArray() : "\r\x1b[K" + line.toUtf8();
    if (drawn == live)
        return;
    if (drawn.isEmpty())
        takeLiveLineAway();
    live = drawn;
    drawLiveLine();
}

} // namespace cli::terminal
