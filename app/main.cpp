#include "base/quillfen.h"
#include "windows/frmChoosePracticefrm.h"
#include "windows/frmCopyDatafrm.h"
#include "windows/messageboxes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QIcon>
#include <QList>
#include <QScreen>

namespace {
void centre(QWidget& window) {
    const QRect screen = window.screen()->availableGeometry();
    window.move(screen.center() - window.rect().center());
}

// What the version lookup would show in a box, on standard error.
class ErrorStream : public base::Messages {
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
    const QString version = base::Quillfen::GetAppVersion(QString(), messages);
    if (version.isEmpty()) {
        if (!messages.shown())
            messages.showMessage(QStringLiteral("The program file holds no version."));
        return 1;
    }
    std::printf("copy-custom-data %s\n", qPrintable(version));
    return 0;
}

int printHelp() {
    std::fputs("usage: copy-custom-data [--help | --version]\n"
               "\n"
               "Opens the Copy Custom Data Utility window, which installs the Institutional UB\n"
               "or the Ambulance screen into a practice data set. The window needs a display;\n"
               "copy-custom-data-cli does the same for many data sets without one.\n"
               "\n"
               "  --help     this text\n"
               "  --version  the program's file version, without a window\n",
               stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// What Qt says while it looks for a display, held back: when none can be
// opened its fatal message (an abort, "Reinstalling the application may fix
// this problem") becomes one line and exit status 1; otherwise the held
// messages are passed on as they came.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QtMessageHandler passOn = nullptr;
QList<HeldMessage> heldBack;

void holdBack(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        heldBack.append({type, QByteArray(context.category), text});
        return;
    }
    QString reason;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        reason = QStringLiteral("no display (DISPLAY and WAYLAND_DISPLAY are unset)");
    else if (!heldBack.isEmpty())
        reason = heldBack.constFirst().text;
    else
        reason = text.section(u'\n', 0, 0);
    std::fprintf(stderr,
                 "copy-custom-data: cannot open the window: %s; log in to a desktop, or start "
                 "it in a virtual display with xvfb-run\n",
                 qPrintable(reason));
    std::fflush(stderr);
    std::_Exit(1);
}

void passOnHeldBack() {
    qInstallMessageHandler(passOn);
    for (const HeldMessage& held : heldBack) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        if (passOn)
            passOn(held.type, context, held.text);
        else
            qt_message_output(held.type, context, held.text);
    }
    heldBack.clear();
}
} // namespace

int main(int argc, char* argv[]) {
    // Answered without a window, and so without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return printVersion(argc, argv);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return printHelp();
    passOn = qInstallMessageHandler(holdBack);
    QApplication app(argc, argv);
    passOnHeldBack();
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
    windows::MessageBoxes messages;
    windows::TfrmChoosePractice frmChoosePractice;
    windows::TfrmCopyCustomData frmCopyCustomData(frmChoosePractice, messages);

    centre(frmCopyCustomData);
    frmCopyCustomData.show();
    return QApplication::exec();
}
