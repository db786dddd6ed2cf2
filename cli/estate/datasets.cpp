#include "datasets.h"

#include "connection.h"
#include "copyobjects.h"
#include "copyoutcome.h"
#include "copytables.h"
#include "engineerror.h"
#include "login.h"
#include "product.h"
#include "query.h"
#include "screendrift.h"

#include <QHash>

namespace {

// The command line never prompts: a dictionary's login comes from settings.
void useSettingsLogin(practice::Connection& connection) {
    connection.setLoginProvider(&practice::loginFromSettings);
}

} // namespace

QList<DataSetEntry> readDataSetList(const practice::Location& root,
                                    const std::shared_ptr<practice::ServerSessions>& sessions) {
    using practice::EngineError;
    practice::Connection connection;
    useSettingsLogin(connection);
    connection.setServerSessions(sessions);
    connection.setPath(root);
    try {
        connection.connect();
    } catch (const EngineError& e) {
        throw EngineError(QStringLiteral("The root data folder %1 cannot be opened: %2")
                              .arg(root.path(), e.text()));
    }
    DataSetList list(connection);
    try {
        list.open();
    } catch (const EngineError& e) {
        bool listed = true;
        try {
            listed = connection.backend().hasTable(product::dataSetList);
        } catch (const EngineError&) {
            // Then the list is there but unreadable, as far as anyone can tell.
        }
        throw EngineError(
            (listed
                 ? QStringLiteral("The data set list (MWDBLIST) of the root data folder %1 "
                                  "cannot be read: %2")
                 : QStringLiteral("The root data folder %1 holds no data set list (MWDBLIST): %2"))
                .arg(root.path(), e.text()));
    }
    QList<DataSetEntry> entries;
    for (list.first(); !list.eof(); list.next())
        entries << list.entry(root);
    return entries;
}

QList<int> firstOfEachFolder(const QList<DataSetEntry>& entries) {
    QHash<QString, int> first;
    QList<int> runBy;
    for (int i = 0; i < entries.size(); ++i) {
        const DataSetEntry& entry = entries.at(i);
        // Entries without a path reach no folder, and fail each on its own.
        const QString folder = entry.folder.isEmpty() ? QString() : realFolder(entry.folder);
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

QList<DataSetEntry> selectDataSets(const QList<DataSetEntry>& list, const QStringList& names,
                                   bool all, QStringList* unknown) {
    if (all)
        return list;
    QList<DataSetEntry> chosen;
    QStringList wanted;
    for (const QString& name : names) {
        if (!wanted.contains(name, Qt::CaseInsensitive))
            wanted << name;
    }
    for (const QString& name : std::as_const(wanted)) {
        bool found = false;
        for (const DataSetEntry& entry : list) {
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

QString pathRefusal(const DataSetEntry& entry) {
    if (!entry.folder.isServer())
        return {};
    try {
        static_cast<void>(entry.folder.server());
        return {};
    } catch (const practice::EngineError& e) {
        return QStringLiteral("The \"Data Path\" of this data set cannot be used: ") + e.text();
    }
}

bool behindDictionary(const practice::Location& folder) {
    // A server checks the login itself and has no dictionary.
    return !folder.isEmpty() && !folder.isServer() && destinationPath(folder).isDictionary();
}

CopyHooks dataSetHooks(const practice::Location& root, const DataSetEntry& entry) {
    CopyHooks hooks;
    hooks.rootDataPath = [root] { return root; };
    hooks.chooseDataSet = [root, entry] { return ChosenDataSet{entry.name, entry.dataPath, root}; };
    return hooks;
}

MasterScreens::MasterScreens(const practice::Location& root) {
    useSettingsLogin(connection);
    try {
        connection.setPath(masterFolder(root));
        if (!masterCopyComplete(connection, root)) {
            problem = outcomeText(CopyOutcome::NoSourceData);
            return;
        }
        layout.setTableName(product::screenDetails);
        layout.open();
    } catch (const practice::EngineError& e) {
        problem = e.text();
    }
}

InstalledScreens installedScreens(const practice::Location& folder, MasterScreens* master) {
    practice::Connection connection;
    useSettingsLogin(connection);
    connection.setPath(destinationPath(folder));
    practice::Query headers(connection);
    headers.setSql(
        {QStringLiteral("Select \"Screen ID\", \"Description\", \"Screen Type\" From MWSCR"),
         QStringLiteral("Where \"Description\" = :ub or \"Description\" = :amb"),
         QStringLiteral("Order By \"Screen Type\"")});
    headers.setParam(QStringLiteral("ub"), product::institutionalUb.description);
    headers.setParam(QStringLiteral("amb"), product::ambulance.description);
    headers.open();
    InstalledScreens screens;
    // The first header of each screen and type, as the Copy finds it.
    QList<std::tuple<const product::CustomScreen*, int, qint64>> installed;
    for (headers.first(); !headers.eof(); headers.next()) {
        const int type = int(headers.fieldAsInteger(QStringLiteral("Screen Type")));
        const bool ub = headers.fieldAsString(QStringLiteral("Description")) ==
                        product::institutionalUb.description;
        QList<int>& types = ub ? screens.ub : screens.ambulance;
        if (!types.contains(type)) {
            types << type;
            installed.append({ub ? &product::institutionalUb : &product::ambulance, type,
                              headers.fieldAsInteger(QStringLiteral("Screen ID"))});
        }
    }
    headers.close();
    if (!master || installed.isEmpty())
        return screens;
    if (!master->problem.isEmpty()) {
        screens.notCompared = master->problem;
        return screens;
    }
    // Compared only where the screen copy would copy: the same structure.
    try {
        practice::Table layout(connection);
        layout.setTableName(product::screenDetails);
        layout.open();
        if (!sameStructure(master->layout, layout)) {
            screens.notCompared = outcomeText(CopyOutcome::StructureMismatch);
            return screens;
        }
        layout.close();
        for (const auto& [screen, type, id] : std::as_const(installed))
            (screen == &product::institutionalUb ? screens.ubDrift : screens.ambulanceDrift)
                .insert(type, screenDrift(master->connection, connection, *screen, id));
    } catch (const practice::EngineError& e) {
        screens.ubDrift.clear();
        screens.ambulanceDrift.clear();
        screens.notCompared = e.text();
    }
    return screens;
}
