// The shelf's storage folder: one folder per owned copy, named by a fresh UUID,
// holding that one file. Every function here is safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace velmora {

class ShelfStorage {
public:
    // Creates the storage folder (with its parents) and a new UUID folder in it.
    static std::optional<QString> makeOwnedFolder(const QString& storage);

    // Copies an existing file into a new UUID folder, named after `suggestedName` (see
    // copyName). When the copy fails, the folder made for it is removed again.
    static std::optional<QUrl> copyIntoStorage(const QString& source, const QString& storage,
                                               const std::optional<QString>& suggestedName);
    // The name of the copy: the suggested name (its last path component only), with the
    // source's extension added when it does not already end in it (case-sensitively);
    // without a usable suggestion, the source's own name.
    static QString copyName(const QString& source, const std::optional<QString>& suggestedName);

    // Writes `data` as `name` into a new UUID folder; the folder is removed on failure.
    static std::optional<QUrl> write(const QByteArray& data, const QString& name,
                                     const QString& storage);

    // Deletes the UUID folder of an owned copy: only when the file's folder lies
    // directly inside the storage folder, and without following links.
    static void removeOwnedFolder(const QUrl& url, const QString& storage);
    // Deletes a copy the shelf wrote at `path` and its UUID folder, but only while that
    // folder lies directly inside the storage folder and holds nothing but that very
    // file: a folder where the user renamed, replaced or added anything is left alone.
    // True when the copy is gone now (also when it was gone already).
    static bool removeWrittenCopy(const QString& path, const QString& storage);

    // A plain file name: the last path component, or none for "", "." and "..".
    static std::optional<QString> plainFileName(const QString& name);

private:
    static void removeEntry(const QString& path);
};

} // namespace velmora
