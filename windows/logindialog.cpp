#include "windows/logindialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

namespace windows {

namespace {

// Over the window that asks. The chooser asks before it is first shown, and
// then opens in the middle of its screen: so does the dialog.
void placeOver(QDialog& dialog, const QWidget* parent) {
    dialog.adjustSize();
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect over =
        parent && parent->isVisible() ? parent->frameGeometry() : screen->availableGeometry();
    dialog.move(over.center() - dialog.rect().center());
}

} // namespace

std::optional<engine::Login> askLogin(QWidget* parent, const QString& dictionaryPath) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("LoginDialog"));
    dialog.setWindowTitle(QObject::tr("Login"));
    auto* layout = new QFormLayout(&dialog);
    // The path comes from the installation: shown as it is, never as markup.
    auto* prompt = new QLabel(QObject::tr("Log in to %1").arg(dictionaryPath));
    prompt->setTextFormat(Qt::PlainText);
    layout->addRow(prompt);
    auto* user = new QLineEdit(&dialog);
    user->setObjectName(QStringLiteral("UserName"));
    auto* secret = new QLineEdit(&dialog);
    secret->setObjectName(QStringLiteral("Password"));
    secret->setEchoMode(QLineEdit::Password);
    layout->addRow(QObject::tr("&User name:"), user);
    layout->addRow(QObject::tr("&Password:"), secret);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    placeOver(dialog, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return engine::Login{user->text(), secret->text()};
}

} // namespace windows
