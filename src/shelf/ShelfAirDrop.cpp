// Sending files with AirDrop: dropped items, picked files and shelf items.
#include "shelf/ShelfStore.h"

#include "core/MainThread.h"
#include "shelf/AirDropPanel.h"
#include "shelf/AirDropSession.h"
#include "shelf/ShelfStorage.h"

namespace velmora {

void ShelfStore::airDrop(const std::vector<ItemProvider>& providers,
                         std::function<void(bool)> finished) {
    std::weak_ptr<int> alive = m_life;
    m_loader->async([this, alive, providers, storage = m_storage, finished = std::move(finished)] {
        QList<QUrl> urls;
        QList<QUrl> copies;
        for (const ItemProvider& provider : providers) {
            if (provider.fileURL) {
                urls << *provider.fileURL;
                continue;
            }
            if (provider.registeredTypes.isEmpty()) continue;
            provider.loadFileRepresentation(
                provider.registeredTypes.first(), [&](const QString& path) {
                    if (auto copy =
                            ShelfStorage::copyIntoStorage(path, storage, provider.suggestedName))
                        copies << *copy;
                });
        }
        urls << copies;
        postToMain([this, alive, urls, copies, storage, finished] {
            if (alive.expired()) {
                for (const QUrl& copy : copies)
                    ShelfStorage::removeWrittenCopy(copy.toLocalFile(), storage);
                if (finished) finished(false);
                return;
            }
            // The receiving side may open a copy only once its device connects, long
            // after the send has ended: the copies stay for a day.
            rememberSentCopies(copies);
            airDrop(urls, finished);
        });
    });
}

void ShelfStore::airDrop(const QList<QUrl>& urls, std::function<void(bool)> finished) {
    auto fail = [&] {
        if (finished) finished(false);
    };
    if (urls.isEmpty()) return fail();
    std::unique_ptr<SharingService> service = m_platform.sharing->makeAirDrop();
    if (!service || !service->canPerform(urls)) return fail();
    std::weak_ptr<int> alive = m_life;
    auto onEnd = [this, alive, finished](AirDropSession& session, bool sent) {
        if (!alive.expired()) endAirDrop(&session);
        if (finished) finished(sent);
    };
    auto session = AirDropSession::start(std::move(service), onEnd, *m_platform.windows,
                                         *m_platform.scheduler);
    m_airDrops.push_back(session);
    m_airDropCount.set(m_airDrops.size());
    session->service().perform(urls);
}

void ShelfStore::airDrop(const std::vector<ShelfItem>& items) {
    QList<QUrl> urls;
    for (const ShelfItem& item : items)
        urls << item.url;
    airDrop(urls);
}

void ShelfStore::share(const std::vector<ShelfItem>& items, QPoint at) const {
    QList<QUrl> urls;
    for (const ShelfItem& item : items)
        urls << item.url;
    if (!urls.isEmpty() && m_platform.sharing) m_platform.sharing->showSharePicker(urls, at);
}

void ShelfStore::endAirDrop(const AirDropSession* session) {
    auto it = std::find_if(m_airDrops.begin(), m_airDrops.end(),
                           [&](const auto& s) { return s.get() == session; });
    if (it == m_airDrops.end()) return;
    // The session is inside its own end(): it goes on the next turn of the loop, or with
    // the store if that comes first. When the app quits, that turn may never come, and
    // the loop's leftovers go only as the application itself is taken down, when the
    // service's picker window that a session may hold can no longer go without hanging
    // the quit.
    m_endedAirDrops.push_back(std::move(*it));
    m_airDrops.erase(it);
    m_airDropCount.set(m_airDrops.size());
    postToMain([this, alive = std::weak_ptr<int>(m_life), session] {
        if (alive.expired()) return;
        std::erase_if(m_endedAirDrops, [&](const auto& s) { return s.get() == session; });
    });
}

void ShelfStore::chooseFilesForAirDrop(std::function<void(QList<QUrl>)> completion) {
    auto* panel = new AirDropPanel;
    QObject::connect(panel, &QDialog::accepted, panel, [panel, completion = std::move(completion)] {
        if (completion) completion(panel->selectedUrls());
    });
    panel->show();
    panel->raise();
    panel->activateWindow();
}

} // namespace velmora
