/*
 * Each call builds a modal box over the active window and blocks in exec() until the user
 * dismisses it.
 */
#include "windows/messageboxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace windows {

namespace {
// Null when no window of the program is active; the box then opens without a parent.
QWidget* activeParent() {
    return QApplication::activeWindow();
}
} // namespace

void MessageBoxes::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    activeParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool MessageBoxes::askYesNo(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, activeParent());
    box.setTextFormat(Qt::PlainText);
    QAbstractButton* yes = box.addButton(QObject::tr("&Yes"), QMessageBox::YesRole);
    box.addButton(QObject::tr("&No"), QMessageBox::NoRole);
    box.exec();
    // Closing the box without pressing Yes returns false, just as No does.
    return box.clickedButton() == yes;
}

} // namespace windows
