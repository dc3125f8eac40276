// The persisted shelf list's reader on damaged and random input: it never fails
// outright on an array, accounts for every element, and what it keeps survives a
// round trip unchanged.
#include "shelf/ShelfStoredList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

using Stored = ShelfStoredList::Stored;

// Checks what holds for every input; returns the decoded list.
std::optional<ShelfStoredList> decodeChecked(const QByteArray& data) {
    const std::optional<ShelfStoredList> list = ShelfStoredList::decode(data);
    const QJsonDocument document = QJsonDocument::fromJson(data);
    // Qt's own parser acts as the reference: a list must come back exactly when the data parses as
    // an array, whatever its elements are.
    EXPECT_EQ(list.has_value(), document.isArray());
    if (!list) return list;
    // Each element is either kept or counted as skipped, so an array of six with two kept must
    // report four skipped.
    EXPECT_EQ(list->entries.size() + std::size_t(list->skipped),
              std::size_t(document.array().size()));
    for (const Stored& stored : list->entries)
        EXPECT_FALSE(stored.bookmark.isEmpty());
    // Encoding what was kept must give a list that reads back equal with nothing skipped,
    // otherwise each save could lose entries.
    const auto again = ShelfStoredList::decode(ShelfStoredList::encode(list->entries));
    EXPECT_TRUE(again && again->entries == list->entries && again->skipped == 0);
    return list;
}

QByteArray randomBytes(QRandomGenerator& random, int size) {
    // Covers the full byte range, including NUL and sequences that are not valid UTF-8.
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// A JSON value of random shape, more often one that resembles an element.
QJsonValue randomValue(QRandomGenerator& random, int depth) {
    // Values 0 to 5 are leaves, 6 is an array, and 7 and 8 both give an object. From depth 3 on
    // only leaves are drawn, which ends the recursion.
    switch (random.bounded(depth > 2 ? 6 : 9)) {
    case 0:
        return QJsonValue();
    case 1:
        return random.bounded(2) == 1;
    case 2:
        // The double overload of bounded gives a fraction from -1000000 up to, but not including,
        // 1000000.
        return random.bounded(2e6) - 1e6;
    case 3:
        // Valid Base64 of 0 to 11 bytes; with 0 bytes it is the empty string, which is not
        // accepted as a bookmark.
        return QString::fromLatin1(randomBytes(random, random.bounded(12)).toBase64());
    case 4:
        // Invalid sequences become replacement characters, so the result is a proper string but
        // rarely Base64.
        return QString::fromUtf8(randomBytes(random, random.bounded(12)));
    case 5:
        return QString("====");
    case 6: {
        QJsonArray array;
        for (int i = random.bounded(4); i > 0; --i)
            array.append(randomValue(random, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        // The two expected keys are each present three times in four, so both occur in about 9 of
        // 16 objects, still often with values of the wrong type.
        if (random.bounded(4) != 0) object["bookmark"] = randomValue(random, depth + 1);
        if (random.bounded(4) != 0) object["owned"] = randomValue(random, depth + 1);
        if (random.bounded(4) == 0) object["extra"] = randomValue(random, depth + 1);
        return object;
    }
    }
}

} // namespace

TEST(ShelfStoredList, KeepsTheWellFormedElementsAndCountsTheOthers) {
    // The length is given explicitly because the bytes start with NUL, where a plain C string
    // would end. Such bytes survive in JSON only as Base64.
    const std::vector<Stored> entries{{"file:/a", false}, {QByteArray("\0\xff", 2), true}};
    const QByteArray encoded = ShelfStoredList::encode(entries);
    const auto list = decodeChecked(encoded);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->entries, entries);
    EXPECT_EQ(list->skipped, 0);

    // "YQ==" is Base64 for the single byte "a". Unknown keys are ignored, while a missing "owned",
    // an empty bookmark or the number 1 in place of a boolean costs the element.
    const struct {
        const char* json;
        std::size_t kept;
        int skipped;
    } cases[] = {
        {"[]", 0, 0},
        {R"([{"bookmark": "YQ==", "owned": true, "more": 1}])", 1, 0},
        {R"([{"bookmark": "YQ=="}])", 0, 1},
        {R"([{"bookmark": "", "owned": true}])", 0, 1},
        {R"([{"bookmark": "YQ==", "owned": 1}, 7, null, [], "x"])", 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto decoded = decodeChecked(c.json);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->entries.size(), c.kept);
        EXPECT_EQ(decoded->skipped, c.skipped);
    }
    for (const char* notAList : {"", "{}", "\"[]\"", "[", "null", "[1,]"})
        EXPECT_FALSE(ShelfStoredList::decode(notAList)) << notAList;
}

TEST(ShelfStoredList, RandomAndDamagedInputNeverBreaksTheReader) {
    // A fixed seed makes each run produce the same inputs, so a failure can be repeated.
    QRandomGenerator random(58);
    for (int round = 0; round < 10000; ++round) {
        QJsonArray array;
        for (int i = random.bounded(6); i > 0; --i)
            array.append(randomValue(random, 0));
        QByteArray data = QJsonDocument(array).toJson(QJsonDocument::Compact);
        decodeChecked(data);
        // Damage: flip, cut or insert bytes of the valid text.
        for (int i = random.bounded(1, 4); i > 0 && !data.isEmpty(); --i) {
            // The loop stops once the data is empty, so the range here is at least 1 and the index
            // is valid.
            const int at = random.bounded(int(data.size()));
            switch (random.bounded(3)) {
            case 0:
                data[at] = char(random.bounded(256));
                break;
            case 1:
                // Cutting at 0 empties the data and thereby ends the damage for this round.
                data.truncate(at);
                break;
            default:
                data.insert(at, randomBytes(random, random.bounded(1, 5)));
                break;
            }
        }
        SCOPED_TRACE(data.toStdString());
        decodeChecked(data);
        // Stops at the first bad input, so that its trace is not buried under thousands of later
        // rounds.
        if (HasFailure()) return;
    }
}
