/*
 * Puts into words what a coding agent has to say on its line in the notch. detail() joins the
 * project with a text chosen from the state, and a finished turn without an answer falls back to
 * its length. That length is split into whole units here and worded by ICU for the locale.
 */
#include "activity/AgentActivity.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <cmath>
#include <memory>
#include <vector>

namespace velmora {

namespace {

using UnitFactory = icu::MeasureUnit* (*)(UErrorCode&);

struct Part {
    qint64 amount;
    UnitFactory unit;
};

// The units a duration is shown in, largest first; units that come out as zero are
// left out, as the system's own duration formatting does.
std::vector<Part> durationParts(double seconds) {
    // Examples: 0.2 gives 1 second, 125 gives 2 minutes 5 seconds, 3725 gives 1 hour 2 minutes
    // with the seconds dropped, and 3600 gives 1 hour alone.
    const qint64 total = std::max<qint64>(1, qint64(std::llround(seconds)));
    std::vector<Part> parts;
    if (seconds >= 3600)
        parts = {{total / 3600, &icu::MeasureUnit::createHour},
                 {total % 3600 / 60, &icu::MeasureUnit::createMinute}};
    else if (seconds >= 60)
        parts = {{total / 60, &icu::MeasureUnit::createMinute},
                 {total % 60, &icu::MeasureUnit::createSecond}};
    else
        parts = {{total, &icu::MeasureUnit::createSecond}};
    std::erase_if(parts, [](const Part& p) { return p.amount == 0; });
    return parts;
}

// Both sides hold UTF-16. The length is passed along because ICU's buffer need not end in a null.
QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// An answer wins over the duration; a finished turn with neither yields no text.
std::optional<QString> stateText(const AgentActivity::State& state, const QLocale& locale) {
    if (const auto* needs = std::get_if<AgentActivity::NeedsInput>(&state))
        return needs->reason.value_or(QStringLiteral("Waiting for you"));
    const auto& done = std::get<AgentActivity::Done>(state);
    if (done.answer) return done.answer;
    if (done.duration) return AgentActivity::formatDuration(*done.duration, locale);
    return std::nullopt;
}

} // namespace

QString AgentActivity::formatDuration(double seconds, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(icu::Locale(locale.name().toUtf8().constData()),
                              UMEASFMT_WIDTH_NARROW, status);
    std::vector<icu::Measure> measures;
    // Each factory makes a new unit, which the Measure takes over and deletes.
    for (const Part& part : durationParts(seconds))
        measures.emplace_back(icu::Formattable(int64_t(part.amount)), part.unit(status), status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    if (U_SUCCESS(status))
        format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    // ICU calls leave an earlier failure in `status`, so one check covers them all. The fallback
    // is plain seconds, such as "125s".
    if (U_FAILURE(status))
        return QStringLiteral("%1s").arg(std::max<qint64>(1, qint64(std::llround(seconds))));
    return toQString(text);
}

QString AgentActivity::detail(const QLocale& locale) const {
    QStringList parts;
    if (!project.isEmpty()) parts << project;
    if (auto text = stateText(state, locale)) parts << *text;
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace velmora
