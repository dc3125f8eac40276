/*
 * Sends calls through QtDBus without waiting for the answer, and turns what comes back into the
 * plain values that the payload code works on. A reply reaches the caller of callAsync from the
 * event loop; toVariantMap then makes a map of its argument, and trackMetadata and
 * playerProperties pass the entries through busValue. Texts and lists of texts are cut on the way,
 * with a flag that says so. The functions share no state.
 */
#include "BusCall.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <algorithm>

namespace velmora::adapter {

void callAsync(const QDBusConnection& bus, const QDBusMessage& message, QObject* context,
               std::function<void(const QDBusMessage&)> done, int timeoutMs) {
    // The watcher is a child of `context`, and the connection names `context` too, so an object
    // deleted while it waits takes the watcher with it and `done` is not called.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done)] {
                         // Deletion waits for the event loop, so the watcher still holds its reply
                         // on the next line.
                         watcher->deleteLater();
                         done(watcher->reply());
                     });
}

QDBusMessage propertiesCall(const QString& service, const QString& method,
                            const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, mprisPath, propertiesInterface, method);
    message.setArguments(arguments);
    return message;
}

namespace {

// `text` as UTF-8, cut to its first `limit` code units (never inside a character); true
// in `cut` when that left something out.
std::string keptText(QStringView text, qsizetype limit, bool& cut) {
    if (text.size() > limit) {
        cut = true;
        // A high surrogate in the last kept place has its other half beyond the limit, so the pair
        // goes as a whole: with a limit of 4, three letters and a pair (5 units) come out as the
        // three letters.
        text = text.left(text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit);
    }
    return text.toUtf8().toStdString();
}

BusValue textValue(QStringView text) {
    bool cut = false;
    BusValue value = BusValue::ofText(keptText(text, longestKeptText, cut));
    value.cut = cut;
    return value;
}

// A list of texts, as far as a report can show it: entries until they hold the longest
// text reported (two at least, so that a list of several stays one), each one cut.
BusValue textListValue(const QStringList& list) {
    std::vector<std::string> kept;
    bool cut = false;
    qsizetype units = 0;
    for (const QString& item : list) {
        // When the first two items together hold more than twice maximumText units, a third is
        // left out and `cut` is set.
        if (kept.size() == maximumTextListEntries ||
            (kept.size() >= 2 && units > qsizetype(2 * maximumText))) {
            cut = true;
            break;
        }
        units += std::min(item.size(), qsizetype(longestKeptText));
        kept.push_back(keptText(item, longestKeptText, cut));
    }
    BusValue value = BusValue::ofTextList(std::move(kept));
    value.cut = cut;
    return value;
}

} // namespace

QVariantMap toVariantMap(const QVariant& value) {
    QVariant unwrapped = value;
    // The variant comes off first, since inside it may be a raw QDBusArgument, which needs the
    // cast below to be demarshalled.
    if (unwrapped.metaType() == QMetaType::fromType<QDBusVariant>())
        unwrapped = qvariant_cast<QDBusVariant>(unwrapped).variant();
    if (unwrapped.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(qvariant_cast<QDBusArgument>(unwrapped));
    return unwrapped.toMap();
}

BusValue busValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return BusValue::ofBoolean(value.toBool());
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return BusValue::ofSigned(value.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return BusValue::ofUnsigned(value.toULongLong());
    case QMetaType::Double:
        return BusValue::ofFloating(value.toDouble());
    case QMetaType::QString:
        return textValue(value.toString());
    case QMetaType::QStringList:
        return textListValue(value.toStringList());
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return busValue(qvariant_cast<QDBusVariant>(value).variant());
    BusValue other;
    other.kind = BusValue::Kind::other;
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        other = textValue(qvariant_cast<QDBusObjectPath>(value).path());
        other.kind = BusValue::Kind::objectPath;
    }
    return other;
}

TrackMetadata trackMetadata(const QVariant& value) {
    const QVariantMap map = toVariantMap(value);
    TrackMetadata metadata;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        metadata.take(it.key().toStdString(), busValue(it.value()));
    return metadata;
}

PlayerProperties playerProperties(const QVariantMap& properties) {
    PlayerProperties result;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        // A track is a map, which busValue would reduce to Kind::other, so its entries are read
        // one by one.
        if (it.key() == QStringLiteral("Metadata"))
            result.metadata = trackMetadata(it.value());
        else
            result.take(it.key().toStdString(), busValue(it.value()));
    }
    return result;
}

} // namespace velmora::adapter
