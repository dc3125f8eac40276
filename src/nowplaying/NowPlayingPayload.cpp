/*
 * Folds player updates into the kept state, bounding each text but the artwork on its way in.
 */
#include "nowplaying/NowPlayingPayload.h"

namespace velmora {

namespace {

QJsonValue bounded(const QString& key, const QJsonValue& value) {
    if (!value.isString() || key == u"artworkData") return value;
    QString text = value.toString();
    if (text.size() <= maximumPayloadText) return value;
    qsizetype length = maximumPayloadText;
    // If a surrogate pair sits at indexes 511 and 512, 511 units are kept, not 512.
    if (text[length - 1].isHighSurrogate()) --length; // not half a character
    text.truncate(length);
    return text;
}

} // namespace

void mergeUpdate(NowPlayingPayload& state, const NowPlayingPayload& update, bool isDiff) {
    if (!isDiff) state = NowPlayingPayload();
    for (auto it = update.begin(); it != update.end(); ++it) {
        // In a full update a null is stored as a value.
        if (it.value().isNull() && isDiff)
            state.remove(it.key());
        else
            state.insert(it.key(), bounded(it.key(), it.value()));
    }
}

} // namespace velmora
