#pragma once

#include "platform/CalendarStore.h"

#include <QList>

namespace velmora::test {

// A calendar database that a test fills and changes. Every fetch window is recorded;
// access requests wait until the test answers them.
class FakeCalendarStore final : public CalendarStore {
public:
    struct Window {
        QDateTime start;
        QDateTime end;
        bool operator==(const Window&) const = default;
    };
    using Completion = std::function<void(bool, std::optional<QString>)>;

    Authorization authorization = Authorization::fullAccess;
    // What a fetch returns, whatever the window.
    QList<Item> items;
    QList<Window> windows;
    QList<Completion> pendingRequests;

    // Given earlier and the database not yet answering.
    bool reaching = false;
    // Given, but the database cannot be reached (the authorization then reads denied).
    bool unreachable = false;
    // Given, and the fetch window not read yet: `items` is what is known of it meanwhile.
    bool reading = false;

    Authorization authorizationStatus() override { return authorization; }
    bool isReaching() override { return reaching; }
    bool isUnreachable() override { return unreachable; }
    bool isReading() override { return reading; }
    void requestFullAccess(Completion completion) override {
        pendingRequests << std::move(completion);
    }
    QList<Item> events(const QDateTime& start, const QDateTime& end) override {
        windows << Window{start, end};
        return items;
    }

    // The user answers the oldest request: the authorization becomes `status`.
    void answer(Authorization status, std::optional<QString> error = std::nullopt) {
        authorization = status;
        auto completion = pendingRequests.takeFirst();
        completion(status == Authorization::fullAccess, std::move(error));
    }
    // The database changed.
    void change() {
        if (onChange) onChange();
    }
};

} // namespace velmora::test
