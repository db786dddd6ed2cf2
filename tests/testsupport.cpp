/*
 * Lets tests answer modal dialogs from inside their event loops and controls the settings the
 * program reads.
 */
#include "testsupport.h"

#include <memory>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

std::unique_ptr<QObject> whenModal(std::function<void(QWidget* modal)> action) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer* watcher = timer.get();
    QObject::connect(watcher, &QTimer::timeout, watcher, [watcher, action = std::move(action)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped first, so that an event loop run by the action cannot trigger it a second
            // time.
            watcher->stop();
            action(modal);
        }
    });
    timer->start();
    return timer;
}

QString isolateSettings() {
    // Static, so the folder lasts until the process ends and repeated calls return the same path.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    return config.path();
}

void recordRootDataPath(const QString& root) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Medisoft"));
    if (root.isEmpty())
        settings.remove(QStringLiteral("Root Data Path"));
    else
        settings.setValue(QStringLiteral("Root Data Path"), root);
    // Writes the change out now, so that settings objects opened later see it.
    settings.sync();
}
