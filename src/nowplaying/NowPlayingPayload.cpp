#include "nowplaying/NowPlayingPayload.h"

namespace velmora {

void mergeUpdate(NowPlayingPayload& state, const NowPlayingPayload& update, bool isDiff) {
    if (!isDiff) {
        state = update;
        return;
    }
    for (auto it = update.begin(); it != update.end(); ++it) {
        if (it.value().isNull())
            state.remove(it.key());
        else
            state.insert(it.key(), it.value());
    }
}

} // namespace velmora
