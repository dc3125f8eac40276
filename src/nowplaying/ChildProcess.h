// Starting child processes: the one place that forks.
//
// Every descriptor the app creates for a child is close-on-exec, so a child only ever
// holds its own three standard streams; a lifeline or an output pipe never leaks into
// another child and keeps it from seeing end of file. Each child leads its own process
// group, so a time-out can end the grandchildren that it started too.
#pragma once

#include "nowplaying/UniqueFd.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <sys/types.h>

namespace velmora {

struct ChildProcess {
    struct Pipe {
        UniqueFd read;
        UniqueFd write;
    };

    struct Options {
        QString executable; // an absolute path; no search, no shell
        QStringList arguments;
        int standardInput = -1;  // -1: the app's own standard input
        int standardOutput = -1; // -1: the null device
        // Standard error always goes to the null device.
    };

    // A pipe whose two ends are close-on-exec; the error text when none can be made.
    static std::expected<Pipe, QString> makePipe();

    // Starts the child in a process group of its own, with default signal handling and
    // an empty signal mask. Fails (with the system's description) when the executable
    // cannot be started.
    static std::expected<pid_t, QString> spawn(const Options& options);

    // Waits for the child on a thread of its own, so that it never lingers as a zombie.
    static void reapInBackground(pid_t pid);

    // The status as callers see it: the exit code, or the number of the signal that
    // ended the child.
    static int terminationStatus(int waitStatus);
};

} // namespace velmora
