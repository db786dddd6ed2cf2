#include "testsupport.h"

#include <memory>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

void whenModal(std::function<void(QWidget* modal)> action) {
    auto pending = std::make_shared<std::function<void(QWidget*)>>(std::move(action));
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pending] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            (*pending)(modal);
        }
    });
    timer->start();
}

QString isolateSettings() {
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
    settings.sync();
}
