#pragma once

#include "demo/screenlayout.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace engine {
class Connection;
}

// The custom screens of a demo folder: the tables MWSCR (a header row a
// screen) and MWSCD (its layout rows), and the screens written into them.
namespace demo {

// MWSCR and MWSCD, empty, in the connection's folder.
void createScreenTables(engine::Connection& connection);
// A screen's header and layout rows; the database gives the header its
// Screen ID, which is returned.
int addScreen(engine::Connection& connection, const QString& description, int screenType,
              int version, const QDateTime& modified, const QList<LayoutItem>& items);
// The master copy's two screens, under the Screen IDs the program copies
// (4 "Halvorstream UB", 3 "Halvorstream Ambulance").
void addMasterScreens(engine::Connection& connection);
// The screens a practice made for itself before installing ours, the first
// modified 30 days after made, each next one 30 days later.
void addOwnScreens(engine::Connection& connection, const QDateTime& made);

} // namespace demo
