#pragma once

#include <QList>
#include <QMetaType>
#include <QTest>

// Where a test's data sets live: table files in folders, or schemas on a
// database server (the test program's one throwaway cluster, testCluster()).
enum class Engine { Files, Server };
Q_DECLARE_METATYPE(Engine)
inline const QList<Engine> engines{Engine::Files, Engine::Server};
// A row of a table whose first column is "engine": the row named as given
// for files, with " on a server" for the server.
inline QTestData& engineRow(Engine engine, const char* name) {
    return QTest::addRow("%s%s", name, engine == Engine::Server ? " on a server" : "") << engine;
}
