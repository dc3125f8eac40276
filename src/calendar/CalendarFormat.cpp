/*
 * Turns an instant into localized text or a week number by handing the calendar's locale and time
 * zone to ICU. A skeleton first becomes the locale's own pattern, and that pattern then formats
 * the instant; the hour label rewrites the pattern between those two steps. The ICU objects are
 * built anew on each call, so no state is kept between calls. When ICU gives no pattern or no
 * calendar, the result comes from Qt's own date functions instead.
 */
#include "calendar/CalendarFormat.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace velmora {

namespace {

icu::Locale icuLocale(const LocalCalendar& calendar) {
    return icu::Locale(calendar.locale.name().toUtf8().constData());
}

// The caller owns the returned zone. Both users pass it straight to an ICU object that adopts it,
// so it must be neither deleted nor shared between two of them.
icu::TimeZone* icuZone(const LocalCalendar& calendar) {
    return icu::TimeZone::createTimeZone(
        icu::UnicodeString::fromUTF8(calendar.timeZone.id().constData()));
}

// The length is passed because ICU's buffer need not end in a null. The characters are copied, so
// the result outlives `text`.
QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::optional<icu::UnicodeString> bestPattern(const QString& skeleton,
                                              const LocalCalendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale(calendar), status));
    if (U_FAILURE(status) || !generator) return std::nullopt;
    icu::UnicodeString pattern = generator->getBestPattern(
        icu::UnicodeString(reinterpret_cast<const char16_t*>(skeleton.utf16()),
                           int32_t(skeleton.size())),
        status);
    if (U_FAILURE(status)) return std::nullopt;
    return pattern;
}

QString formatPattern(const QDateTime& instant, const icu::UnicodeString& pattern,
                      const LocalCalendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(pattern, icuLocale(calendar), status);
    // A pattern that ICU rejects gives an empty string; the fallbacks in the callers cover only a
    // pattern that could not be found.
    if (U_FAILURE(status)) return {};
    format.adoptTimeZone(icuZone(calendar));
    icu::UnicodeString text;
    format.format(UDate(instant.toMSecsSinceEpoch()), text);
    return toQString(text);
}

} // namespace

QString formatSkeleton(const QDateTime& instant, const QString& skeleton,
                       const LocalCalendar& calendar) {
    const auto pattern = bestPattern(skeleton, calendar);
    if (!pattern) return calendar.locale.toString(calendar.local(instant), QLocale::ShortFormat);
    return formatPattern(instant, *pattern, calendar);
}

int weekOfYear(const QDateTime& instant, const LocalCalendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> icuCalendar(
        icu::Calendar::createInstance(icuZone(calendar), icuLocale(calendar), status));
    // Qt counts ISO weeks, so around the new year this fallback can differ from the locale's own
    // number.
    if (U_FAILURE(status) || !icuCalendar) return calendar.local(instant).date().weekNumber();
    icuCalendar->setTime(UDate(instant.toMSecsSinceEpoch()), status);
    const int week = icuCalendar->get(UCAL_WEEK_OF_YEAR, status);
    return U_FAILURE(status) ? calendar.local(instant).date().weekNumber() : week;
}

QString hourLabel(const QDateTime& instant, const LocalCalendar& calendar) {
    auto pattern = bestPattern(QStringLiteral("j"), calendar);
    if (!pattern) return QString::number(calendar.local(instant).time().hour());
    // Widen every day-period field to its narrow form ("a" to "aaaaa"), leaving quoted
    // literals alone.
    icu::UnicodeString narrow;
    // An apostrophe flips this flag. A doubled one, which stands for a literal apostrophe, flips
    // it twice and so leaves it unchanged.
    bool quoted = false;
    for (int32_t i = 0; i < pattern->length(); ++i) {
        const char16_t c = pattern->charAt(i);
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u'a') {
            // The whole run is consumed so that it yields one field: "h a" and "h aaa" both become
            // "h aaaaa".
            while (i + 1 < pattern->length() && pattern->charAt(i + 1) == u'a')
                ++i;
            narrow.append(icu::UnicodeString(u"aaaaa"));
            continue;
        }
        narrow.append(c);
    }
    return formatPattern(instant, narrow, calendar);
}

} // namespace velmora
