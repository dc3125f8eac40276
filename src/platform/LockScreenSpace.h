// A place above the screen locker that windows can be moved into, so that they show on
// the locked screen. `WindowServerSpace` makes one through a window server's space calls,
// creating the space on first use; without those calls nothing can be moved.
#pragma once

#include <QList>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace velmora {

class LockScreenSpace {
public:
    virtual ~LockScreenSpace() = default;
    // Moves the top-level window into the space; false (and a logged reason) when it
    // cannot be shown there.
    virtual bool add(QWidget& window) = 0;
    // Whether windows can be moved there at all; without it the lock-screen settings
    // are not offered.
    virtual bool isAvailable() const = 0;
};

class WindowServerSpace final : public LockScreenSpace {
public:
    // The window server's calls; a missing one is an empty function.
    struct Calls {
        std::function<std::int32_t()> mainConnectionID;
        std::function<std::int32_t(std::int32_t connection, int, int)> spaceCreate;
        std::function<void(std::int32_t connection, std::int32_t space, int level)>
            spaceSetAbsoluteLevel;
        std::function<void(std::int32_t connection, const QList<std::int32_t>& spaces)> showSpaces;
        // Returns the window server's status, 0 when it took the windows.
        std::function<std::int32_t(std::int32_t connection, std::int32_t space,
                                   const QList<qint64>& windows, int options)>
            addWindowsAndRemoveFromSpaces;
    };

    static constexpr int absoluteLevel = 400;

    explicit WindowServerSpace(Calls calls);

    bool add(QWidget& window) override;
    bool add(qint64 windowNumber);
    bool isAvailable() const override;

    std::optional<std::int32_t> space() const { return m_space; }

private:
    std::optional<std::int32_t> makeSpace();

    Calls m_calls;
    std::optional<std::int32_t> m_space;
    std::int32_t m_connection = 0;
};

} // namespace velmora
