/*
 * Writes the script and creates its FIFOs before a call can be made, then gives the test the write
 * ends. The script numbers each call by the lines in its log, and that number picks the FIFO.
 * Writing and closing share one lookup that opens a write end on first use and keeps it until it
 * is closed or the object goes away.
 */
#include "nowplaying/FakeAdapterProgram.h"

#include "nowplaying/Waits.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::test {

namespace {
constexpr int fifoCount = 12;

// The call is logged before it is counted, so the first call gets n = 1 and reads out1. An ignored
// signal stays ignored across exec, so the cat that replaces the shell ignores SIGTERM too. A
// missing status file counts as 0, which is success.
const char* script = R"SH(#!/bin/sh
trap '' TERM
here=$(dirname "$0")
echo "$*" >> "$here/calls"
n=$(wc -l < "$here/calls")
status() { cat "$here/$1" 2>/dev/null || echo 0; }
case "$1" in
  stream) %1 ;;
  test) exit "$(status test-status)" ;;
  get) cat "$here/get-output" 2>/dev/null; exit "$(status get-status)" ;;
esac
)SH";
} // namespace

void writeFile(const QString& path, const QByteArray& contents,
               QFileDevice::Permissions permissions) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(contents);
    file.close();
    file.setPermissions(permissions);
}

FakeAdapterProgram::FakeAdapterProgram(const QString& streamBody) {
    writeFile(path(), QString::fromUtf8(script).arg(streamBody).toUtf8(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (int n = 1; n <= fifoCount; ++n)
        ::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("out%1").arg(n))).constData(),
                 0600);
}

FakeAdapterProgram::~FakeAdapterProgram() {
    for (int fd : m_writers)
        ::close(fd);
    // Streams that ignore SIGTERM end only at end of file: give every reader one.
    for (int n = 1; n <= fifoCount; ++n) {
        const QByteArray fifo = QFile::encodeName(m_dir.filePath(QStringLiteral("out%1").arg(n)));
        // Without O_NONBLOCK this open would hang on a FIFO that has no reader; with it the open
        // fails at once.
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
}

QString FakeAdapterProgram::path() const {
    return m_dir.filePath(QStringLiteral("adapter"));
}

QStringList FakeAdapterProgram::calls() const {
    QFile file(m_dir.filePath(QStringLiteral("calls")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void FakeAdapterProgram::setFile(const QString& name, const QByteArray& contents) {
    writeFile(m_dir.filePath(name), contents, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

int FakeAdapterProgram::writer(int n) {
    if (m_writers.contains(n)) return m_writers.value(n);
    const QByteArray fifo = QFile::encodeName(m_dir.filePath(QStringLiteral("out%1").arg(n)));
    int fd = -1;
    // Opening without blocking fails until the stream has opened its end.
    waitUntil(
        [&] { return (fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
        test::childWaitMs);
    if (fd >= 0) m_writers.insert(n, fd);
    return fd;
}

// False when no stream opened the FIFO in time, or when only part of the bytes was taken.
bool FakeAdapterProgram::write(int n, const QByteArray& bytes) {
    const int fd = writer(n);
    return fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

void FakeAdapterProgram::close(int n) {
    // Goes through writer() so that a stream still on its way to opening its FIFO gets its end of
    // file too.
    const int fd = writer(n);
    if (fd >= 0) ::close(fd);
    m_writers.remove(n);
}

} // namespace velmora::test
