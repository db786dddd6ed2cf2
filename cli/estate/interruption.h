#pragma once

#include <QString>
#include <stop_token>

namespace cli::estate {

// SIGINT, SIGTERM and SIGHUP stop a run between its steps: no data set is
// begun once one came, those at work end at their next step as a failed
// Copy ends there, and the command ends with its report, its summary and
// the status 128 + the signal's number. A second signal ends the program at
// once, as the signal's own default action does.
//
// No handler runs in the middle of the program's work: the three signals are
// blocked in every thread and taken by a thread of their own (sigwait),
// which asks the run to stop through stopToken(); that thread alone takes
// them again after the first, with their default action.
namespace interruption {

// Starts the watch. Called first in main, before any other thread starts, so
// that every thread inherits the blocked signals. A signal ignored when the
// program started (nohup's SIGHUP) stays ignored.
void watchSignals();

// The signal that came first; 0 while none did.
int signalReceived();
// Stop requested once a signal came.
std::stop_token stopToken();

// "SIGINT", "SIGTERM", "SIGHUP".
QString signalName(int signal);
// The exit status of a command that a signal cut short: 128 + its number.
int exitStatus(int signal);

// Throws engine::EngineError "Interrupted by SIGINT before WHAT." once a
// signal came; does nothing before.
void stopHereIfAsked(const QString& what);

} // namespace interruption

} // namespace cli::estate
