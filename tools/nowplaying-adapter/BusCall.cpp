#include "BusCall.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace velmora::adapter {

void callAsync(const QDBusConnection& bus, const QDBusMessage& message, QObject* context,
               std::function<void(const QDBusMessage&)> done) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, callTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done)] {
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

QVariantMap toVariantMap(const QVariant& value) {
    QVariant unwrapped = value;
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
        return BusValue::ofText(value.toString().toStdString());
    case QMetaType::QStringList: {
        std::vector<std::string> list;
        for (const QString& item : value.toStringList())
            list.push_back(item.toStdString());
        return BusValue::ofTextList(std::move(list));
    }
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return busValue(qvariant_cast<QDBusVariant>(value).variant());
    BusValue other;
    other.kind = BusValue::Kind::other;
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        other.kind = BusValue::Kind::objectPath;
        other.text = qvariant_cast<QDBusObjectPath>(value).path().toStdString();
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
        if (it.key() == QStringLiteral("Metadata"))
            result.metadata = trackMetadata(it.value());
        else
            result.take(it.key().toStdString(), busValue(it.value()));
    }
    return result;
}

} // namespace velmora::adapter
