#include "practicedemo.h"
#include "product.h"
#include "remotepath.h"

#include <exception>
#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QTextStream>

// practice-demo [--register] DIR | --server URL: builds a sample installation
// of the practice-management product in DIR, or in the schemas of the server
// database URL (postgresql://host[:port]/database, logging in as
// PracticeUserName), and, asked to, records it as the current user's root
// data folder.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList args = app.arguments().mid(1);
    const bool doRegister = args.removeAll(QStringLiteral("--register")) > 0;
    const bool server = args.removeAll(QStringLiteral("--server")) > 0;
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-')) ||
        server != practice::isRemotePath(args.first())) {
        err << "usage: practice-demo [--register] DIR\n"
               "       practice-demo [--register] --server postgresql://HOST[:PORT]/DATABASE\n";
        return 2;
    }

    try {
        const demo::Installation installation = demo::buildInstallation(args.first());
        if (doRegister)
            demo::registerRootDataPath(installation.root);

        const auto shown = [server](const QString& path) {
            return server ? path : QDir::toNativeSeparators(path);
        };
        out << "Root data folder: " << shown(installation.root) << '\n';
        out << "Master copy:      " << shown(installation.masterFolder) << '\n';
        out << "Data sets:\n";
        for (const demo::DataSetInfo& dataSet : installation.dataSets) {
            QStringList notes{QStringLiteral("%1 tables").arg(dataSet.tables.size())};
            if (dataSet.dictionary)
                notes << QStringLiteral("data dictionary ") + product::dictionaryFile;
            if (!dataSet.hasReportFolder)
                notes << QStringLiteral("no ") + product::reportFolderName;
            out << "  " << dataSet.name << "  " << shown(dataSet.folder) << "  ("
                << notes.join(QStringLiteral(", ")) << ")\n";
        }
        if (doRegister)
            out << "Recorded as " << product::rootDataPathValue << " for this user.\n";
        return 0;
    } catch (const std::exception& e) {
        err << "practice-demo: " << e.what() << '\n';
        return 1;
    }
}
