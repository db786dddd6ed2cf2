#include "frmChoosePracticefrm.h"
#include "frmCopyDatafrm.h"
#include "messageboxes.h"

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
} // namespace

int main(int argc, char* argv[]) {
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
