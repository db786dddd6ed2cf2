// A program without version block that asks for a version as the main
// window's label does: it prints GetAppVersion of its argument (none: an
// empty one, meaning itself) and every message the lookup showed.

#include "base/messages.h"
#include "base/quillfen.h"

#include <cstdio>
#include <QCoreApplication>

namespace {
class PrintedMessages : public base::Messages {
public:
    void showMessage(const QString& text) override {
        std::printf("message: %s\n", qPrintable(text));
    }
    bool askYesNo(const QString&, const QString& text) override {
        showMessage(text);
        return false;
    }
};
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    PrintedMessages messages;
    const QString fileName = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    std::printf("version: %s\n", qPrintable(base::Quillfen::GetAppVersion(fileName, messages)));
    return 0;
}
