/*
 * Command line of the demo builder: it answers lone help and version requests, strips the two
 * switches, checks that one target is left and hands that target to the builder. A summary of what
 * was built goes to standard output, errors go to standard error. The exit status is 0 for success
 * or shown information, 2 for a wrong command line and 1 for an exception from building or
 * registering.
 */
#include "base/product.h"
#include "demo/practicedemo.h"
#include "engine/location.h"

#include <exception>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

// practice-demo [--register] DIR | --server URL (installed as
// copy-custom-data-demo): builds a sample installation
// of the practice-management product in DIR, or in the schemas of the server
// database URL (postgresql://host[:port]/database, logging in as
// PracticeUserName), and, asked to, records it as the current user's root
// data folder.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(COPYDATA_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Installed, the builder is called through the link copy-custom-data-demo.
    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    const QString usage = QStringLiteral("usage: %1 [--register] DIR\n"
                                         "       %1 [--register] --server "
                                         "postgresql://HOST[:PORT]/DATABASE\n")
                              .arg(self);

    QStringList args = app.arguments().mid(1);
    // Help and version count only as the sole argument. "--register --help" passes by here and
    // ends below as a usage error, since its remaining argument starts with a dash.
    if (args == QStringList{QStringLiteral("--help")} ||
        args == QStringList{QStringLiteral("-h")}) {
        out << usage
            << "\nBuilds a sample installation of the practice-management product to try the\n"
               "Copy Custom Data Utility on: in the empty or new folder DIR, or in schemas of\n"
               "the server database (logging in as PracticeUserName with PracticeLoginSecret).\n"
               "\n"
               "  --register   also record it as this user's root data folder\n"
               "  --server     build it on a PostgreSQL server instead of in a folder\n"
               "  --help       show this help\n"
               "  --version    show the version\n";
        return 0;
    }
    if (args == QStringList{QStringLiteral("--version")}) {
        out << self << ' ' << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    // removeAll lets a switch stand before or after the target and be repeated. Both must be gone
    // before the size check, which expects just the target.
    const bool doRegister = args.removeAll(QStringLiteral("--register")) > 0;
    const bool server = args.removeAll(QStringLiteral("--server")) > 0;
    // The size test comes first because first() needs a non-empty list. The last test makes switch
    // and target agree: a folder with --server is refused, and so is a URL without it.
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-')) ||
        server != engine::Location::parse(args.first()).isServer()) {
        err << usage << "Try '" << self << " --help' for more information.\n";
        return 2;
    }

    try {
        // Registering waits for a finished build, so a failed one leaves the recorded root as it
        // was.
        const demo::Installation installation = demo::buildInstallation(args.first());
        if (doRegister)
            demo::registerRootDataPath(installation.root);

        // Native separators suit folders only; the slashes of a server URL must stay.
        const auto shown = [server](const QString& path) {
            return server ? path : QDir::toNativeSeparators(path);
        };
        out << "Root data folder: " << shown(installation.root) << '\n';
        out << "Master copy:      " << shown(installation.masterFolder) << '\n';
        out << "Data sets:\n";
        for (const demo::DataSetInfo& dataSet : installation.dataSets) {
            // The count includes the two screen tables: 6 for an ordinary set, 14 for the one with
            // the product's further tables.
            QStringList notes{QStringLiteral("%1 tables").arg(dataSet.tables.size())};
            if (dataSet.dictionary)
                notes << QStringLiteral("data dictionary ") + base::product::dictionaryFile;
            // On a server no set has this folder, so each line carries the note there.
            if (!dataSet.hasReportFolder)
                notes << QStringLiteral("no ") + base::product::reportFolderName;
            out << "  " << dataSet.name << "  " << shown(dataSet.folder) << "  ("
                << notes.join(QStringLiteral(", ")) << ")\n";
        }
        if (doRegister)
            out << "Recorded as " << base::product::rootDataPathValue << " for this user.\n";
        return 0;
    } catch (const std::exception& e) {
        err << self << ": " << e.what() << '\n';
        return 1;
    }
}
