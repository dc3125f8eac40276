// Reading a whole file with a ceiling on its size, so that a runaway file cannot take
// gigabytes of memory or seconds of start-up; a file past the ceiling reads as unreadable.
#pragma once

#include <QByteArray>
#include <QString>

#include <expected>

class QFile;
struct stat;

namespace velmora {

inline constexpr qint64 mebibyte = 1024 * 1024;

// The rest of the open `file`, or why it could not be read: a device error, or more than
// `limit` bytes ("it is larger than N MiB").
std::expected<QByteArray, QString> readBounded(QFile& file, qint64 limit);

// Opens `path` for reading when it is a regular file, and fills `info` for the open file.
// For paths that come from outside: opening a FIFO or a device could block the reading
// thread for good, or never come to an end.
bool openRegularFile(QFile& file, const QString& path, struct stat& info);
// The same, saying why it could not: the system's error, or "it is not a regular file".
std::expected<void, QString> openRegular(QFile& file, const QString& path, struct stat& info);
bool openRegularFile(QFile& file, const QString& path);

} // namespace velmora
