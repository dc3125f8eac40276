#include "BusCall.h"

#include <QDBusArgument>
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

} // namespace velmora::adapter
