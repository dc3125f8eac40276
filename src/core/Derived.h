// A value computed from observable state that tells its own readers only when the result
// changes. A view that shows a little of a busy state (the start of one session among
// sessions that every hook event rewrites) reads it, so that writes which leave its part
// alone cost the view no layout and no drawing.
#pragma once

#include "core/MainThread.h"
#include "core/Observable.h"
#include "core/Untracked.h"

#include <functional>
#include <memory>
#include <utility>

namespace velmora {

template <class T>
class Derived {
public:
    explicit Derived(std::function<T()> compute)
        : m_state(std::make_shared<State>()) {
        m_state->compute = std::move(compute);
    }
    ~Derived() { m_state->inputs.cancel(); }
    Derived(const Derived&) = delete;
    Derived& operator=(const Derived&) = delete;

    // The result; computed on the first read, and again on the turn after an input changed
    // (inputs tell of a change before they store it). Reading it records only the result.
    const T& get() const {
        if (!m_state->computed) State::recompute(m_state);
        return m_state->value.get();
    }

private:
    struct State {
        std::function<T()> compute;
        Observable<T> value;
        ObservationToken inputs;
        bool computed = false;

        static void recompute(const std::shared_ptr<State>& state) {
            T result{};
            std::weak_ptr<State> weak = state;
            // A scope of its own: the reader records the result, not the inputs.
            withoutObservationTracking([&] {
                state->inputs = withObservationTracking([&] { result = state->compute(); },
                                                        [weak] {
                                                            postToMain([weak] {
                                                                if (auto s = weak.lock())
                                                                    recompute(s);
                                                            });
                                                        });
            });
            state->computed = true;
            state->value.set(std::move(result));
        }
    };
    std::shared_ptr<State> m_state;
};

} // namespace velmora
