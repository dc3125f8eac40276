/*
 * Translates between the stored JSON bytes and the list of bookmarks with their ownership flags.
 * Decoding judges each element by itself, so one bad record costs only that record and is counted
 * for the caller; encoding keeps the order given.
 */
#include "shelf/ShelfStoredList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velmora {

namespace {

std::optional<ShelfStoredList::Stored> decodeElement(const QJsonValue& value) {
    const QJsonObject object = value.toObject();
    const QJsonValue bookmark = object.value(QLatin1String("bookmark"));
    const QJsonValue owned = object.value(QLatin1String("owned"));
    // toObject() gives an empty object for other kinds of value, so the lookups above do no harm.
    // Types are strict: "owned": 1 is rejected, not read as true.
    if (!value.isObject() || !bookmark.isString() || !owned.isBool()) return std::nullopt;
    // By default Qt skips invalid characters, which would turn a damaged bookmark into a different
    // one.
    auto bytes = QByteArray::fromBase64Encoding(bookmark.toString().toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || bytes.decoded.isEmpty()) return std::nullopt;
    return ShelfStoredList::Stored{*bytes, owned.toBool()};
}

} // namespace

std::optional<ShelfStoredList> ShelfStoredList::decode(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    ShelfStoredList list;
    for (const QJsonValue& value : document.array()) {
        // [good, 5, good] gives two entries and `skipped` 1.
        if (auto stored = decodeElement(value))
            list.entries.push_back(*stored);
        else
            ++list.skipped;
    }
    return list;
}

QByteArray ShelfStoredList::encode(const std::vector<Stored>& entries) {
    QJsonArray array;
    for (const Stored& stored : entries)
        array.append(QJsonObject{{"bookmark", QString::fromLatin1(stored.bookmark.toBase64())},
                                 {"owned", stored.owned}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace velmora
