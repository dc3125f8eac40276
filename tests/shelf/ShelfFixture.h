/*
 * Gives the shelf's tests a ShelfStore wired to fakes, with its files and storage under the
 * environment's home folder. Tests create files with makeFile, get a store from makeStore, and
 * look either at its items through paths or at what it saved through storedList. storeList writes
 * the saved form directly, so a store made afterwards can start from a prepared list.
 */
#pragma once

#include "core/PreferenceDomain.h"
#include "fakes/FakeBookmarkCodec.h"
#include "fakes/FakeFileViewer.h"
#include "fakes/FakeSharing.h"
#include "fakes/FakeThumbnails.h"
#include "shelf/ShelfStore.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace velmora::test {

class ShelfFixture : public testing::Test {
protected:
    PreferenceDomain defaults;
    std::shared_ptr<FakeBookmarkCodec> bookmarks = std::make_shared<FakeBookmarkCodec>();
    std::shared_ptr<FakeThumbnails> thumbnails = std::make_shared<FakeThumbnails>();
    std::shared_ptr<FakeFileViewer> viewer = std::make_shared<FakeFileViewer>();
    std::shared_ptr<FakeSharingServices> sharing = std::make_shared<FakeSharingServices>();
    std::shared_ptr<FakeAppWindows> windows = std::make_shared<FakeAppWindows>();
    ManualScheduler scheduler;
    ManualClock clock;
    QString files = home() + "/files";
    QString storage = home() + "/.local/share/Velmora/Shelf";

    ShelfFixture() { QDir().mkpath(files); }

    ShelfPlatform platform() {
        // The scheduler and clock are passed as plain pointers to members, so a store must not
        // outlive the fixture.
        return {bookmarks, thumbnails, viewer, sharing, windows, &scheduler, nullptr, &clock};
    }
    std::unique_ptr<ShelfStore> makeStore() {
        return std::make_unique<ShelfStore>(defaults, storage, platform());
    }

    // A file (or, for a name ending in "/", a folder) under `files`.
    QString makeFile(const QString& name, const QByteArray& contents = "contents") {
        // The name may hold subfolders or "..", so "../Documents/notes.txt" lands beside `files`,
        // not in it.
        const QString path = files + "/" + name;
        if (name.endsWith('/')) {
            QDir().mkpath(path);
            // The trailing slash is dropped so that the result compares equal to a path without
            // one.
            return QDir::cleanPath(path);
        }
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(contents);
        return path;
    }
    static QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }

    // The stored list as (path, owned) pairs; paths from the fake bookmarks.
    std::vector<std::pair<QString, bool>> storedList() const {
        std::vector<std::pair<QString, bool>> list;
        const auto data = defaults.data(ShelfStore::itemsKey);
        // Nothing saved yet reads as an empty list.
        if (!data) return list;
        for (const QJsonValue& v : QJsonDocument::fromJson(*data).array()) {
            // The first five bytes of the decoded bookmark are skipped; the rest is the path as
            // UTF-8.
            const QByteArray bookmark = QByteArray::fromBase64(v["bookmark"].toString().toLatin1());
            list.push_back({QString::fromUtf8(bookmark.mid(5)), v["owned"].toBool()});
        }
        return list;
    }
    void storeList(const std::vector<std::pair<QString, bool>>& list) {
        QJsonArray array;
        for (const auto& [path, owned] : list)
            array.append(
                QJsonObject{{"bookmark", QString(FakeBookmarkCodec::encode(path).toBase64())},
                            {"owned", owned}});
        defaults.set(QJsonDocument(array).toJson(), ShelfStore::itemsKey);
    }

    static std::vector<QString> paths(const ShelfStore& store) {
        std::vector<QString> list;
        for (const ShelfItem& item : store.items())
            list.push_back(item.url.toLocalFile());
        return list;
    }
    QStringList storageFolders() const {
        // QDir::System adds pipes and broken links to the listing, so these count as leftovers
        // too.
        return QDir(storage).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }
};

} // namespace velmora::test
