// Replacing a file with new contents so that the file is always either the old one or the
// complete new one. Every file the app writes in place goes through this.
//
// The bytes go to a temporary file beside the file (".<name>.velmora-partial-<pid>-XXXXXX":
// hidden, and with a marker no file of the user's carries), which replaces it only once
// every write, the sync and the close have succeeded and the temporary file holds exactly
// the bytes meant. A failure (a full disk, a short write, an I/O error)
// removes the temporary file and leaves the old file as it was. QSaveFile is not used:
// on a full tmpfs it commits a file cut short (even an empty one) and reports success.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <expected>
#include <optional>

namespace velmora {

struct AtomicWriteOptions {
    // The new file's mode. By default an existing file keeps its mode and a new one gets
    // 0666 less the process's umask.
    std::optional<mode_t> mode;
};

// Writes `bytes` as the new contents of `path`. A symbolic link is written through: its
// target is replaced and the link stays. On failure, why (the system's error text).
std::expected<void, QString> writeFileAtomically(const QString& path, QByteArrayView bytes,
                                                 const AtomicWriteOptions& options = {});

// Copies the file at `from` to `to` in the same way, streaming it in pieces. By default
// the copy gets the mode of `from`.
std::expected<void, QString> copyFileAtomically(const QString& from, const QString& to,
                                                const AtomicWriteOptions& options = {});

// A write that was killed halfway leaves its temporary file behind. These remove such
// leftovers: temporary files of writers that no longer run, found by their marker only,
// so no file of the user's is ever taken for one. Each returns the paths it removed.
// A write removes the leftovers of earlier writes to its own file first; the stores call
// these at start as well.
//
// The leftovers of writes to `path`.
QStringList removeInterruptedWrites(const QString& path);
// The leftovers of writes to any file in `folder`.
QStringList removeInterruptedWritesIn(const QString& folder);

// The write(2) every atomic write goes through. A test swaps it to make writes fail (a
// full disk, a short write) without filling a disk.
using FileWriteFunction = ssize_t (*)(int fd, const void* data, size_t size);

// Replaces the write function while it lives.
class ScopedFileWriteFunction {
public:
    explicit ScopedFileWriteFunction(FileWriteFunction function);
    ~ScopedFileWriteFunction();
    ScopedFileWriteFunction(const ScopedFileWriteFunction&) = delete;
    ScopedFileWriteFunction& operator=(const ScopedFileWriteFunction&) = delete;

private:
    FileWriteFunction m_previous;
};

} // namespace velmora
