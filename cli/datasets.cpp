/*
 * Reads the list of data sets from the dictionary at the root, narrows it to the ones asked for,
 * and finds which screen types a data set's folder holds. An entry made from the list carries
 * name, path and folder, and dataSetHooks hands its name and path to a Copy as the answers to the
 * Copy's questions. Each reading function opens a connection of its own, so nothing is shared
 * between calls. No engine error is caught here: it goes on to the caller.
 */
#include "datasets.h"

#include "connection.h"
#include "copyobjects.h"
#include "login.h"
#include "query.h"
#include "quillfen.h"

namespace {

// The command line never prompts: a dictionary's login comes from settings.
void useSettingsLogin(practice::Connection& connection) {
    connection.setLoginProvider(&practice::loginFromSettings);
}

} // namespace

QList<DataSetEntry> readDataSetList(const practice::Location& root) {
    practice::Connection connection;
    useSettingsLogin(connection);
    connection.setPath(root);
    practice::Query list(connection);
    list.setSql({QStringLiteral("Select *"), QStringLiteral("From MWDBLIST"),
                 QStringLiteral("Order By MWDBLIST.\"Dataset Name\"")});
    list.open();
    QList<DataSetEntry> entries;
    for (list.first(); !list.eof(); list.next()) {
        // Texts as the chooser hands them back: cut at a NUL.
        DataSetEntry entry;
        entry.name = Quillfen::zeroTerminated(list.fieldAsString(QStringLiteral("Dataset Name")));
        entry.dataPath = Quillfen::zeroTerminated(list.fieldAsString(QStringLiteral("Data Path")));
        // A data set whose folder comes out empty is listed all the same; callers test for that.
        entry.folder = dataSetFolder(root, entry.dataPath);
        entries << entry;
    }
    return entries;
}

// The result follows the order of names, not that of the list. "North" and "NORTH" count as one
// name, but two listed entries that differ only by case are both chosen by it.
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

CopyHooks dataSetHooks(const practice::Location& root, const DataSetEntry& entry) {
    CopyHooks hooks;
    // The hooks hold copies of root and entry, since a Copy calls them after this function has
    // returned.
    hooks.rootDataPath = [root] { return root; };
    hooks.chooseDataSet = [root, entry] { return ChosenDataSet{entry.name, entry.dataPath, root}; };
    return hooks;
}

InstalledScreens installedScreens(const practice::Location& folder) {
    practice::Connection connection;
    useSettingsLogin(connection);
    connection.setPath(destinationPath(folder));
    practice::Query headers(connection);
    headers.setSql({QStringLiteral("Select \"Description\", \"Screen Type\" From MWSCR"),
                    QStringLiteral("Where \"Description\" = :ub or \"Description\" = :amb"),
                    QStringLiteral("Order By \"Screen Type\"")});
    headers.setParam(QStringLiteral("ub"), product::institutionalUb.description);
    headers.setParam(QStringLiteral("amb"), product::ambulance.description);
    headers.open();
    InstalledScreens screens;
    for (headers.first(); !headers.eof(); headers.next()) {
        const int type = int(headers.fieldAsInteger(QStringLiteral("Screen Type")));
        QList<int>& types = headers.fieldAsString(QStringLiteral("Description")) ==
                                    product::institutionalUb.description
                                ? screens.ub
                                : screens.ambulance;
        // Rows with types 1, 1, 2 give 1, 2: they come in type order, and a repeated header adds
        // nothing.
        if (!types.contains(type))
            types << type;
    }
    return screens;
}
