// A stand-in for the adapter program: a shell script in a temporary folder that logs
// each command line to "calls" and runs the stream body a test gives. Streams can read
// their output from the FIFO "out<n>" (n = the number of the call), which the test
// writes into chunk by chunk and closes to end the stream. The script ignores SIGTERM,
// so a stream outlives its lifeline until the test closes its FIFO.
#pragma once

#include "nowplaying/MediaRemoteAdapter.h"

#include <QByteArray>
#include <QFileDevice>
#include <QStringList>
#include <QTemporaryDir>

namespace velmora::test {

// Writes a file with these permissions (for programs that the adapter may or may not run).
void writeFile(const QString& path, const QByteArray& contents,
               QFileDevice::Permissions permissions);

class FakeAdapterProgram {
public:
    static constexpr const char* streamFromFifo = "exec cat \"$here/out$n\"";

    explicit FakeAdapterProgram(const QString& streamBody = streamFromFifo);
    ~FakeAdapterProgram();

    MediaRemoteAdapter::Location location() const { return {path()}; }
    QString path() const;
    // The command lines the program was started with, one per call.
    QStringList calls() const;
    // Sets a file the script reads, such as "test-status", "get-status" or "get-output".
    void setFile(const QString& name, const QByteArray& contents);

    // Writes to the FIFO of call `n` (waiting until the stream opens it).
    bool write(int n, const QByteArray& bytes);
    // Closes call `n`'s FIFO: its stream reaches end of file and exits.
    void close(int n);

private:
    int writer(int n);
    QTemporaryDir m_dir;
    QMap<int, int> m_writers;
};

} // namespace velmora::test
