/*
 * Reads the root's data set list, picks entries from it and reports which screens each data set's
 * folder holds. A command reads the list first, narrows it with selectDataSets, and may use
 * firstOfEachFolder so that entries sharing a folder are run once. For comparing screens, one
 * MasterScreens is built from the root and passed to installedScreens for folder after folder,
 * sharing its open connection and layout table. Failures to read the list or a folder's headers
 * are thrown, while failures to compare are kept as text beside the result.
 */
#include "cli/estate/datasets.h"

#include "base/product.h"
#include "copy/copyobjects.h"
#include "copy/copyoutcome.h"
#include "copy/copytables.h"
#include "copy/screendrift.h"
#include "engine/connection.h"
#include "engine/engineerror.h"
#include "engine/login.h"
#include "engine/query.h"

#include <QHash>

namespace cli::estate {

namespace {

// The command line never prompts: a dictionary's login comes from settings.
void useSettingsLogin(engine::Connection& connection) {
    connection.setLoginProvider(&engine::loginFromSettings);
}

} // namespace

QList<copy::DataSetEntry> readDataSetList(const engine::Location& root,
                                          const std::shared_ptr<engine::ServerSessions>& sessions) {
    using engine::EngineError;
    engine::Connection connection;
    useSettingsLogin(connection);
    // Set before connect, so that the login can come from an idle session.
    connection.setServerSessions(sessions);
    connection.setPath(root);
    try {
        connection.connect();
    } catch (const engine::EngineError& e) {
        throw engine::EngineError(QStringLiteral("The root data folder %1 cannot be opened: %2")
                                      .arg(root.shownPath(), e.text()));
    }
    copy::DataSetList list(connection);
    try {
        list.open();
    } catch (const engine::EngineError& e) {
        bool listed = true;
        try {
            // Asked only once opening has failed, to tell a root without a list from one whose
            // list cannot be read. If this question fails too, listed stays true and the message
            // says the list cannot be read.
            listed = connection.backend().hasTable(base::product::dataSetList);
        } catch (const engine::EngineError&) {
            // Then the list is there but unreadable, as far as anyone can tell.
        }
        throw engine::EngineError(
            (listed
                 ? QStringLiteral("The data set list (MWDBLIST) of the root data folder %1 "
                                  "cannot be read: %2")
                 : QStringLiteral("The root data folder %1 holds no data set list (MWDBLIST): %2"))
                .arg(root.shownPath(), e.text()));
    }
    QList<copy::DataSetEntry> entries;
    for (list.first(); !list.eof(); list.next())
        entries << list.entry(root);
    return entries;
}

// The result is as long as entries, and an entry runs itself where its value equals its own index.
// For folders A, B, A and an entry without a path it is 0, 1, 0, 3: the third entry is served by
// the first, and the last stands alone.
QList<int> firstOfEachFolder(const QList<copy::DataSetEntry>& entries) {
    QHash<QString, int> first;
    QList<int> runBy;
    for (int i = 0; i < entries.size(); ++i) {
        const copy::DataSetEntry& entry = entries.at(i);
        // Entries without a path reach no folder, and fail each on its own.
        const QString folder = entry.folder.isEmpty() ? QString() : copy::realFolder(entry.folder);
        // An empty folder is never put in the hash; otherwise all entries without a path would be
        // taken for one folder and only the first of them run.
        if (folder.isEmpty() || !first.contains(folder)) {
            if (!folder.isEmpty())
                first.insert(folder, i);
            runBy << i;
        } else {
            runBy << first.value(folder);
        }
    }
    return runBy;
}

// With all, the names are not looked at. Otherwise the entries come in the order of the names, not
// of the list: the names south, NORTH, South on a list of North and South give South, then North.
// The caller may pass null for unknown when it has no use for the names not found.
QList<copy::DataSetEntry> selectDataSets(const QList<copy::DataSetEntry>& list,
                                         const QStringList& names, bool all, QStringList* unknown) {
    if (all)
        return list;
    QList<copy::DataSetEntry> chosen;
    QStringList wanted;
    for (const QString& name : names) {
        if (!wanted.contains(name, Qt::CaseInsensitive))
            wanted << name;
    }
    for (const QString& name : std::as_const(wanted)) {
        bool found = false;
        // Goes on after a match, so that entries whose names differ at most in letter case are all
        // chosen.
        for (const copy::DataSetEntry& entry : list) {
            if (entry.name.compare(name, Qt::CaseInsensitive) == 0) {
                chosen << entry;
                found = true;
            }
        }
        if (!found && unknown)
            *unknown << name;
    }
    return chosen;
}

QString pathRefusal(const copy::DataSetEntry& entry) {
    if (!entry.folder.isServer())
        return {};
    try {
        // Called only for the error it throws on a path it cannot take apart; the server itself is
        // not needed here.
        static_cast<void>(entry.folder.server());
        return {};
    } catch (const engine::EngineError& e) {
        return QStringLiteral("The \"Data Path\" of this data set cannot be used: ") + e.text();
    }
}

bool behindDictionary(const engine::Location& folder) {
    // A server checks the login itself and has no dictionary.
    return !folder.isEmpty() && !folder.isServer() && copy::destinationPath(folder).isDictionary();
}

copy::CopyHooks dataSetHooks(const engine::Location& root, const copy::DataSetEntry& entry) {
    copy::CopyHooks hooks;
    // The hooks hold copies of root and entry, so they stay valid after the caller's own objects
    // are gone.
    hooks.rootDataPath = [root] { return root; };
    hooks.chooseDataSet = [root, entry] {
        return copy::ChosenDataSet{entry.name, entry.dataPath, root};
    };
    return hooks;
}

// An engine error does not leave the constructor but ends up in problem, so a list can still show
// what is installed when the master cannot be read. Whoever uses layout must first see that
// problem is empty, since layout is open only then.
MasterScreens::MasterScreens(const engine::Location& root) {
    useSettingsLogin(connection);
    try {
        connection.setPath(copy::masterFolder(root));
        if (!copy::masterCopyComplete(connection, root)) {
            problem = copy::outcomeText(copy::CopyOutcome::NoSourceData);
            return;
        }
        layout.setTableName(base::product::screenDetails);
        layout.open();
    } catch (const engine::EngineError& e) {
        problem = e.text();
    }
}

terminal::InstalledScreens installedScreens(const engine::Location& folder, MasterScreens* master) {
    engine::Connection connection;
    useSettingsLogin(connection);
    connection.setPath(copy::destinationPath(folder));
    engine::Query headers(connection);
    headers.setSql({QStringLiteral("Select \"Screen ID\", \"Description\", \"Screen Type\" From ") +
                        base::product::screenHeaders,
                    QStringLiteral("Where \"Description\" = :ub or \"Description\" = :amb"),
                    QStringLiteral("Order By \"Screen Type\"")});
    headers.setParam(QStringLiteral("ub"), base::product::institutionalUb.description);
    headers.setParam(QStringLiteral("amb"), base::product::ambulance.description);
    headers.open();
    terminal::InstalledScreens screens;
    // The first header of each screen and type, as the Copy finds it.
    QList<std::tuple<const base::product::CustomScreen*, int, qint64>> installed;
    // The query lets through only the two descriptions, so a row that is not the UB screen is the
    // ambulance one; a third description in the query would need its own case here. Later headers
    // of a screen and type already seen are passed over: with UB rows of type 1 and IDs 5 and 9,
    // in that order, only 5 is compared.
    for (headers.first(); !headers.eof(); headers.next()) {
        const int type = int(headers.fieldAsInteger(QStringLiteral("Screen Type")));
        const bool ub = headers.fieldAsString(QStringLiteral("Description")) ==
                        base::product::institutionalUb.description;
        QList<int>& types = ub ? screens.ub : screens.ambulance;
        if (!types.contains(type)) {
            types << type;
            installed.append({ub ? &base::product::institutionalUb : &base::product::ambulance,
                              type, headers.fieldAsInteger(QStringLiteral("Screen ID"))});
        }
    }
    headers.close();
    // The types found are already in screens, so each return from here on still reports them, with
    // or without a comparison.
    if (!master || installed.isEmpty())
        return screens;
    if (!master->problem.isEmpty()) {
        screens.notCompared = master->problem;
        return screens;
    }
    // Compared only where the screen copy would copy: the same structure.
    try {
        engine::Table layout(connection);
        layout.setTableName(base::product::screenDetails);
        layout.open();
        if (!copy::sameStructure(master->layout, layout)) {
            screens.notCompared = copy::outcomeText(copy::CopyOutcome::StructureMismatch);
            return screens;
        }
        layout.close();
        for (const auto& [screen, type, id] : std::as_const(installed))
            (screen == &base::product::institutionalUb ? screens.ubDrift : screens.ambulanceDrift)
                .insert(type, copy::screenDrift(master->connection, connection, *screen, id));
    } catch (const engine::EngineError& e) {
        // One failure drops the drift of both screens, including what was already compared, so
        // that notCompared never stands beside half a comparison.
        screens.ubDrift.clear();
        screens.ambulanceDrift.clear();
        screens.notCompared = e.text();
    }
    return screens;
}

} // namespace cli::estate
