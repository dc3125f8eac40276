#include "core/ObservationLoop.h"

#include "core/MainThread.h"
#include "core/Observable.h"

#include <QtGlobal>

namespace velmora {

void keepObserving(std::function<void()> body) {
    Q_ASSERT(isMainThread());
    auto shared = std::make_shared<std::function<void()>>(std::move(body));
    withObservationTracking([&] { (*shared)(); },
                            [shared] {
                                // The new value is not stored yet: re-run on the next turn.
                                postToMain([shared] {
                                    Q_ASSERT(isMainThread());
                                    keepObserving(std::move(*shared));
                                });
                            });
}

} // namespace velmora
