// What a status notifier host reads of an item: its menu's entries over dbusmenu
// (GetLayout's (ia{sv}av)) and its icon's pictures (IconPixmap's a(iiay)).
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QVariantMap>

namespace velmora::test {

struct DbusMenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<DbusMenuEntry> children;

    static DbusMenuEntry read(const QDBusArgument& arg) {
        DbusMenuEntry entry;
        arg.beginStructure();
        arg >> entry.id >> entry.properties;
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant child;
            arg >> child;
            entry.children << read(child.variant().value<QDBusArgument>());
        }
        arg.endArray();
        arg.endStructure();
        return entry;
    }
};

// One picture of the icon: its size and its pixels, A, R, G, B each, in network order.
struct IconPicture {
    int width = 0;
    int height = 0;
    QByteArray pixels;

    static QList<IconPicture> readAll(const QDBusArgument& list) {
        QList<IconPicture> out;
        list.beginArray();
        while (!list.atEnd()) {
            IconPicture picture;
            list.beginStructure();
            list >> picture.width >> picture.height >> picture.pixels;
            list.endStructure();
            out << picture;
        }
        list.endArray();
        return out;
    }
};

} // namespace velmora::test
