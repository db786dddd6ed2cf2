/*
 * Starts the program: builds the two forms, links each to the other, then shows the copy form
 * centred on its screen and runs the event loop.
 */
#include "frmChoosePracticefrm.h"
#include "frmCopyDatafrm.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QStyle>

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

    // Declared first, so it outlives the chooser that is given its address.
    TfrmCopyCustomData frmCopyCustomData;
    TfrmChoosePractice frmChoosePractice(&frmCopyCustomData);
    frmCopyCustomData.setChooser(&frmChoosePractice);

    centre(frmCopyCustomData);
    frmCopyCustomData.show();
    return QApplication::exec();
}
