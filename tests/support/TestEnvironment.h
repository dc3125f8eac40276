#pragma once

#include <QString>

#include <functional>

class QProcess;

namespace velmora::test {

// Points HOME and the XDG folders into `home` (done for every test by the test main).
void useHome(const QString& home);
QString home();

// Runs the main loop's posted calls until none are left (bounded).
void processPostedEvents();

// Processes events until `condition` holds or `timeoutMs` of real time pass. For real
// sockets, processes and buses only: timers use the manual scheduler instead.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Makes a process that the test starts end with the test program, even when that is
// killed (a test that ran out of time): nothing it started stays behind for later tests.
// Call before start(), from the thread that starts it.
void endsWithTheTest(QProcess& process);

} // namespace velmora::test
