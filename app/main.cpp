#include "frmChoosePracticefrm.h"
#include "frmCopyDatafrm.h"
#include "messageboxes.h"
#include "quillfen.h"

#include <cstdio>
#include <cstring>
#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>

namespace {
void centre(QWidget& window) {
    const QRect screen = window.screen()->availableGeometry();
    window.move(screen.center() - window.rect().center());
}

// What the version lookup would show in a box, on standard error.
class ErrorStream : public Messages {
public:
    void showMessage(const QString& text) override {
        std::fprintf(stderr, "copy-custom-data: %s\n", qPrintable(text));
        m_shown = true;
    }
    bool askYesNo(const QString&, const QString&) override { return false; }
    bool shown() const { return m_shown; }

private:
    bool m_shown = false;
};

// copy-custom-data --version: the file version of the program's version
// block, as the window shows it, with no window (and no display).
int printVersion(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    ErrorStream messages;
    const QString version = Quillfen::GetAppVersion(QString(), messages);
    if (version.isEmpty()) {
        if (!messages.shown())
            messages.showMessage(QStringLiteral("The program file holds no version."));
        return 1;
    }
    std::printf("copy-custom-data %s\n", qPrintable(version));
    return 0;
}
} // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return printVersion(argc, argv);
    QApplication app(argc, argv);
    // Message boxes are titled with the program file's name.
    QApplication::setApplicationName(QFileInfo(QApplication::applicationFilePath()).baseName());
    // The desktop matches the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillfen.CopyCustomData"));
    // Every window carries the icon itself, for desktops that do not look
    // it up by the desktop file.
    QIcon icon;
    for (QDirIterator sizes(QStringLiteral(":/icons")); sizes.hasNext();)
        icon.addFile(sizes.next());
    QApplication::setWindowIcon(icon);

    // The main window is made with the seam and the chooser, which therefore
    // come first. The chooser is a window of its own, hidden between uses:
    // closing the main window, the last one shown, ends the program.
    MessageBoxes messages;
    TfrmChoosePractice frmChoosePractice;
    TfrmCopyCustomData frmCopyCustomData(frmChoosePractice, messages);

    centre(frmCopyCustomData);
    frmCopyCustomData.show();
    return QApplication::exec();
}
