/*
 * Turns a Focus mode's identifier into a name, symbol and colour by searching it for known words.
 * The constructor lowercases the identifier, tests for the default Do Not Disturb mode, then walks
 * the table in order and falls back to a plain Focus look.
 */
#include "notchui/FocusStyle.h"

#include "ui/SystemColors.h"

#include <array>

namespace velmora {

namespace {

struct FocusRow {
    std::array<const char*, 2> words; // any of them, anywhere in the identifier
    const char* name;
    const char* symbol;
    float red, green, blue;
};

// Fitness comes before work, so a workout mode is not taken for work.
constexpr FocusRow focusRows[] = {
    {{"sleep", "bedtime"}, "Sleep", "bed.double.fill", 0.35f, 0.85f, 0.75f},
    {{"driving", nullptr}, "Driving", "car.fill", 0.65f, 0.45f, 1.00f},
    {{"workout", "fitness"}, "Fitness", "figure.run", 0.40f, 0.85f, 0.40f},
    {{"work", nullptr}, "Work", "person.lanyardcard.fill", 0.30f, 0.75f, 0.95f},
    {{"personal", nullptr}, "Personal", "person.fill", 0.75f, 0.50f, 1.00f},
    {{"gaming", nullptr}, "Gaming", "gamecontroller.fill", 0.35f, 0.55f, 1.00f},
    {{"reading", nullptr}, "Reading", "book.fill", 1.00f, 0.60f, 0.25f},
    {{"mindful", nullptr}, "Mindfulness", "leaf.fill", 0.30f, 0.80f, 0.75f},
    {{"reduce", nullptr}, "Reduce Interruptions", "sparkles", 0.55f, 0.50f, 1.00f},
};

QColor moonColor() {
    return QColor::fromRgbF(0.55f, 0.50f, 1.00f);
}

} // namespace

FocusStyle::FocusStyle(const QString& mode) {
    const QString id = mode.toLower();
    if (id.endsWith(QLatin1String("donotdisturb.mode.default"))) {
        *this =
            FocusStyle(QStringLiteral("Do Not Disturb"), QStringLiteral("moon.fill"), moonColor());
        return;
    }
    // The first row with a matching word wins, so row order matters: an identifier with "Workout"
    // in it also contains "work" but stops at the Fitness row. An unused second word is null and
    // is skipped.
    for (const FocusRow& row : focusRows) {
        for (const char* word : row.words) {
            if (word && id.contains(QLatin1String(word))) {
                *this = FocusStyle(QString::fromLatin1(row.name), QString::fromLatin1(row.symbol),
                                   QColor::fromRgbF(row.red, row.green, row.blue));
                return;
            }
        }
    }
    *this = FocusStyle(QStringLiteral("Focus"), QStringLiteral("moon.fill"), moonColor());
}

QColor TheaterStyle::color() {
    // Looked up on the first call and kept, so later calls return the same colour.
    static const QColor color = SystemColors::orange();
    return color;
}

} // namespace velmora
