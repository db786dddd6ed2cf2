// Runs the fuzz checks over saved inputs: every file named on the command
// line, and every file inside every folder named there.

#include <cstdint>
#include <cstdio>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Hands each saved input, read whole, to the entry point that libFuzzer calls. A failed check
// aborts the process there, so the count and the exit code are reached only when no check failed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
bool replay(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(fileName));
        return false;
    }
    const QByteArray bytes = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                           size_t(bytes.size()));
    return true;
}
} // namespace

int main(int argc, char** argv) {
    int replayed = 0;
    bool ok = argc > 1;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        QStringList files;
        if (QFileInfo(path).isDir()) {
            const QDir dir(path);
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
                files << dir.filePath(name);
        } else {
            files << path;
        }
        for (const QString& file : files) {
            // replay() comes first in the expression, so an unreadable file does not keep later
            // ones from running.
            ok = replay(file) && ok;
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    // An empty folder replays nothing and gives 1, so a run without inputs does not pass.
    return ok && replayed > 0 ? 0 : 1;
}
