/*
 * Builds the demo installation through the engine, driven by the fixed list in plans().
 * buildInstallation settles the login and the root, makes the schemas if the root is on a server,
 * then fills the master copy, the data sets and finally the table that lists them. That list comes
 * last because it needs the folders the data sets were given. Results are gathered in plan order,
 * so one index means the same data set in both lists. Whether a path is a folder or a server
 * schema is read from the path itself at each step.
 */
#include "demo/practicedemo.h"

#include "base/product.h"
#include "demo/sampledata.h"
#include "demo/screentables.h"
#include "engine/connection.h"
#include "engine/location.h"
#include "engine/query.h"
#include "engine/servertrust.h"
#include "engine/sqlquote.h"
#include "engine/tablefiles.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <stdexcept>

namespace demo {

namespace {

using base::product::screenDetails;
using base::product::screenHeaders;
// How many columns of the UB screen an earlier release of it showed: the
// installed data set holds that older, smaller screen and those columns.
constexpr int olderScreenColumns = 40;

// What sets a data set apart: Dictionary gathers its tables in a dictionary, ManyTables adds the
// product's further tables, Installed already holds an older UB screen with its columns, NoReports
// lacks the report folder. On a server, Dictionary and NoReports come out like Plain.
enum class Kind { Plain, Dictionary, ManyTables, Installed, NoReports };

// The wish for one data set; DataSetInfo records what was really made of it.
struct DataSetPlan {
    QString name;
    // Only the last part of the path: subFolder joins it to the root or uses it as the schema
    // name.
    QString folder;
    Kind kind;
    QString practiceType;
    // Goes into the list table and also dates the set's own screens.
    QDate created;
};

// Listed in the order the product recorded them, not by name: the chooser's
// query sorts.
QList<DataSetPlan> plans() {
    return {
        {names::installed, QStringLiteral("SUMMIT"), Kind::Installed,
         QStringLiteral("Multi-specialty"), QDate(2016, 9, 12)},
        {names::plain, QStringLiteral("BROOKSIDE"), Kind::Plain, QStringLiteral("Family practice"),
         QDate(2018, 2, 5)},
        {names::manyTables, QStringLiteral("LAKEVIEW"), Kind::ManyTables,
         QStringLiteral("Internal medicine"), QDate(2019, 11, 20)},
        {names::noReports, QStringLiteral("ASPEN"), Kind::NoReports, QStringLiteral("Pediatrics"),
         QDate(2021, 4, 1)},
        {names::dictionary, QStringLiteral("HARBOR"), Kind::Dictionary, QStringLiteral("Ambulance"),
         QDate(2022, 7, 18)},
    };
}

// The installation's own login: a server's role is the dictionary's user.
void useLogin(engine::Connection& connection, const engine::Login& login) {
    // The login is captured by value, so the provider stays valid after the caller's reference is
    // gone. It gives the same answer whatever name it is asked for.
    connection.setLoginProvider([login](const QString&) { return std::optional(login); });
}

// A folder of the installation: a subfolder, or on a server a schema.
QString subFolder(const QString& root, const QString& name) {
    const engine::Location location = engine::Location::parse(root);
    if (!location.isServer())
        return QDir(root).filePath(name);
    // Host, port and database stay those of the root; only the schema changes. The result is again
    // a path that setPath takes like a folder.
    engine::ServerSchema where = location.server();
    where.schema = name;
    return where.folder();
}

bool onServer(const QString& path) {
    return engine::Location::parse(path).isServer();
}

void buildMaster(const QString& folder, const engine::Login& login) {
    // A schema was already made by createSchemas; only a folder is still to be created. The tables
    // must then exist before addMasterScreens puts rows into them.
    if (!onServer(folder))
        QDir().mkpath(folder);
    engine::Connection connection;
    connection.setPath(folder);
    useLogin(connection, login);
    createScreenTables(connection);
    addMasterScreens(connection);
}

// Works in two stages: tables are written through a connection, then, if wanted, gathered under a
// dictionary. The returned info tells what was made, so the Dictionary plan on a server yields
// dictionary = false.
DataSetInfo buildDataSet(const QString& root, const DataSetPlan& plan, const Options& options,
                         const engine::Login& login) {
    // A server checks the login itself and keeps no report folders.
    const bool server = onServer(root);
    DataSetInfo info;
    info.name = plan.name;
    info.folder = subFolder(root, plan.folder);
    info.dictionary = !server && plan.kind == Kind::Dictionary;
    info.hasReportFolder = !server && plan.kind != Kind::NoReports;
    if (!server)
        QDir().mkpath(info.folder);
    if (info.hasReportFolder)
        QDir(info.folder).mkpath(base::product::reportFolderName);

    const bool installed = plan.kind == Kind::Installed;
    // These columns feed both the older screen's layout and the case table, which keeps the two in
    // step. For the other kinds the list is empty and the case table gets its ordinary columns
    // only.
    const QList<engine::TableColumn> olderColumns =
        installed ? screenColumns(base::product::institutionalUb.masterScreenId)
                        .mid(0, olderScreenColumns)
                  : QList<engine::TableColumn>();
    {
        // The enclosing braces end this connection before the dictionary functions below work on
        // the same tables.
        engine::Connection connection;
        connection.setPath(info.folder);
        useLogin(connection, login);
        createScreenTables(connection);
        // createScreenTables makes these two, so they are noted by hand; the dictionary loop knows
        // only the names in info.tables.
        info.tables << screenHeaders << screenDetails;
        // Ten hours after the day begins. For the set created on 12 September 2016 the own screens
        // get 10:00 that day, and the older UB screen a time 400 days later, on 17 October 2017.
        const QDateTime made = plan.created.startOfDay().addSecs(10 * 3600);
        addOwnScreens(connection, made);
        if (installed)
            addScreen(connection, base::product::institutionalUb.description,
                      int(base::product::ScreenType::Case), 1, made.addDays(400),
                      layOut(olderColumns));

        QList<SampleTable> tables =
            customDataTables(options.patientRows, options.caseRows, olderColumns);
        tables +=
            productTables(options.patientRows, options.caseRows, plan.kind == Kind::ManyTables);
        for (const SampleTable& table : tables) {
            writeTable(connection, table);
            info.tables << table.name;
        }
    }
    // Must follow the table loop: a name not yet in info.tables would be left out of the
    // dictionary.
    if (info.dictionary) {
        const QString path = QDir(info.folder).filePath(base::product::dictionaryFile);
        engine::TableFiles::createDictionary(path, login, options.fastHash);
        for (const QString& table : std::as_const(info.tables))
            engine::TableFiles::addToDictionary(path, table);
    }
    return info;
}

// Both lists must have the same length and order, since row i takes the name from one and the
// folder from the other. The row function holds references to them, so it must not be used after
// this call.
void buildDataSetList(const QString& root, const QList<DataSetPlan>& plans,
                      const QList<DataSetInfo>& dataSets, const engine::Login& login) {
    engine::Connection connection;
    connection.setPath(root);
    useLogin(connection, login);
    writeTable(connection, {base::product::dataSetList,
                            {{QStringLiteral("Dataset Name"), QStringLiteral("Char(60)")},
                             {QStringLiteral("Data Path"), QStringLiteral("Char(255)")},
                             {QStringLiteral("Practice Type"), QStringLiteral("Char(20)")},
                             {QStringLiteral("Created"), QStringLiteral("Date")}},
                            int(plans.size()),
                            [&](int i) -> QVariantList {
                                return {plans.at(i).name, dataSets.at(i).folder,
                                        plans.at(i).practiceType, plans.at(i).created};
                            }});
}

// On a server the folders are schemas of the root's database, made first:
// a connection opens only a schema that exists.
void createSchemas(const QString& root, const QList<DataSetPlan>& plans,
                   const engine::Login& login) {
    engine::Connection connection;
    connection.setPath(root);
    useLogin(connection, login);
    // The master copy's schema is not among the plans and has to be added here.
    QStringList names{base::product::masterFolderName};
    for (const DataSetPlan& plan : plans)
        names << plan.folder;
    for (const QString& name : std::as_const(names)) {
        engine::Query create(connection);
        // Quoted because PostgreSQL folds a bare name to lower case, and the paths use upper and
        // mixed case. A schema that already exists makes the statement fail.
        create.setSql({QStringLiteral("Create Schema ") + engine::quoteIdentifier(name)});
        create.execSql();
    }
}

// Returns an absolute path, because the data set folders derive from it and are stored in the list
// table, where a relative one would depend on the working folder. An existing empty folder is
// accepted: mkpath also succeeds when the folder is there.
QString preparedRoot(const QString& dir) {
    const QFileInfo where(dir);
    const QString root = QDir::cleanPath(where.absoluteFilePath());
    if (where.exists() && !where.isDir())
        throw std::runtime_error(("Not a folder: " + root).toStdString());
    if (where.exists() && !QDir(root).isEmpty())
        throw std::runtime_error(
            ("The folder is not empty: " + root + " (choose a new or empty folder)").toStdString());
    if (!QDir().mkpath(root))
        throw std::runtime_error(("Cannot create the folder " + root).toStdString());
    return root;
}

} // namespace

// The name must match exactly, case included. The reference points into dataSets, so it holds only
// while this installation lives and its list is unchanged.
const DataSetInfo& Installation::dataSet(const QString& name) const {
    for (const DataSetInfo& info : dataSets) {
        if (info.name == name)
            return info;
    }
    throw std::out_of_range(("No demo data set named " + name).toStdString());
}

Installation buildInstallation(const QString& dir, const Options& options) {
    // A login given in the options wins over the program's settings. It is needed even without a
    // dictionary, because the connections use it too.
    const engine::Login login =
        options.dictionaryLogin ? *options.dictionaryLogin : engine::practiceLogin();
    if (login.userName.isEmpty() || login.secret.isEmpty()) {
        // Set but out of reach (the shipped file is for its group only) is
        // not the same as not set.
        const QString unreadable = engine::unreadableSettings();
        throw std::runtime_error(
            (QStringLiteral("No login for the data dictionary: ") +
             (unreadable.isEmpty() ? QStringLiteral("PracticeUserName and PracticeLoginSecret "
                                                    "must be set (%1)")
                                         .arg(engine::shippedSettingsFile())
                                   : QStringLiteral("the settings file ") + unreadable))
                .toStdString());
    }
    // Cases are dealt out by row number modulo patientRows, so zero patients would mean a division
    // by zero.
    if (options.patientRows < 1 || options.caseRows < 1)
        throw std::runtime_error("The demo needs at least one patient and one case.");

    Installation installation;
    // A server's root is its database's default schema, as given.
    installation.root = onServer(dir) ? dir : preparedRoot(dir);
    // A folder path is already clean here; this is for a URL given with a closing slash.
    while (installation.root.endsWith(u'/'))
        installation.root.chop(1);
    // The server the builder was given is the one it logs in to.
    const engine::ChosenServer chosen(engine::Location::parse(installation.root));
    // ChosenServer above is a named object so that it lasts until the function returns and covers
    // the connections opened from here on.
    installation.masterFolder = subFolder(installation.root, base::product::masterFolderName);
    const QList<DataSetPlan> list = plans();
    if (onServer(installation.root))
        createSchemas(installation.root, list, login);
    buildMaster(installation.masterFolder, login);
    // Appending in plan order is what buildDataSetList relies on.
    for (const DataSetPlan& plan : list)
        installation.dataSets.append(buildDataSet(installation.root, plan, options, login));
    buildDataSetList(installation.root, list, installation.dataSets, login);
    return installation;
}

void registerRootDataPath(const QString& root) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       base::product::registryOrganization);
    settings.setValue(base::product::rootDataPathValue, root);
    // Written at once rather than when the object is destroyed, so that status() can report a
    // failure to the caller.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error(
            ("Cannot record the root data folder in " + settings.fileName()).toStdString());
}

} // namespace demo
