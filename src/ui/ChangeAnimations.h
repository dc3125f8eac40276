// Chooses the animation of a view's update from which of its watched values changed.
//
// Each row watches one value and names the animation for its change; when several
// change in the same update, the row added first decides. A view runs update() while it
// lays out (so the reads are observed) and animates its changes with the decision.
#pragma once

#include "ui/Animation.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

class ChangeAnimations {
public:
    struct Decision {
        bool changed = false;
        std::optional<Animation> animation; // empty: the change is not animated
    };

    // A row whose animation depends on the old and the new value.
    template <class V>
    void watch(std::function<V()> read,
               std::function<std::optional<Animation>(const V& old, const V& now)> choose) {
        auto state = std::make_shared<std::optional<std::pair<V, V>>>();
        m_rows.push_back(Row{[state, read = std::move(read)] {
                                 V now = read();
                                 const bool changed = *state && (*state)->second != now;
                                 V old = *state ? std::move((*state)->second) : now;
                                 *state = std::pair<V, V>(std::move(old), std::move(now));
                                 return changed;
                             },
                             [state, choose = std::move(choose)] {
                                 return choose((*state)->first, (*state)->second);
                             }});
    }
    // A row with one animation for every change.
    template <class V>
    void watch(std::function<V()> read, Animation animation) {
        watch<V>(std::move(read),
                 [animation](const V&, const V&) { return std::optional<Animation>(animation); });
    }
    // A row whose changes are not animated (and win over the rows after it).
    template <class V>
    void watchUnanimated(std::function<V()> read) {
        watch<V>(std::move(read), [](const V&, const V&) { return std::optional<Animation>(); });
    }

    // Reads every row; the first one whose value changed since the last update decides.
    // The first update only records the values.
    Decision update();

private:
    struct Row {
        std::function<bool()> refresh; // reads the value; true when it changed
        std::function<std::optional<Animation>()> choose;
    };
    std::vector<Row> m_rows;
};

} // namespace velmora
