/*
 * Turns an activity and the values it carries into the symbols, texts, colours and row heights
 * that a view shows. The functions hold no state between calls and can be called in any order.
 * Phrases go through one translation helper, while symbol names, agent names and the meeting
 * countdown are fixed strings. Choices by case test the variant for particular alternatives and
 * let the rest fall to a default, so a new activity case takes those defaults until it is given a
 * branch.
 */
#include "notchui/ActivityContent.h"

#include "calendar/MeetingAlerts.h"
#include "ui/SystemColors.h"

#include <QCoreApplication>

#include <cmath>

namespace velmora {

namespace {
// The context is part of the lookup key, so a translation filed under another context is not found
// and the source text comes back.
QString activityText(const char* text) {
    return QCoreApplication::translate("ActivityViews", text);
}
} // namespace

QString mediaSymbol(TransientActivity::MediaAction action) {
    using A = TransientActivity::MediaAction;
    switch (action) {
    case A::play:
        return QStringLiteral("pause.fill");
    case A::pause:
        return QStringLiteral("play.fill");
    case A::next:
        return QStringLiteral("forward.fill");
    case A::previous:
        return QStringLiteral("backward.fill");
    }
    // Reached only by a value outside the enumerators; with no default label, compilers can warn
    // about an enumerator that was left out.
    return {};
}

QString mediaLine(const QString& title, const QString& artist) {
    return artist.isEmpty() ? title : title + QStringLiteral(" \u00B7 ") + artist;
}

PowerLook powerLook(qint64 percent, const PowerState& state) {
    // Tested first because the percent plays no part while plugged in.
    if (std::holds_alternative<PowerState::PluggedIn>(state.value))
        return {QStringLiteral("battery.100percent.bolt"), SystemColors::green()};
    // The colour follows the state alone: 5 percent stays white unless the state is Low.
    const QColor color = std::holds_alternative<PowerState::Low>(state.value) ? SystemColors::red()
                                                                              : QColor(Qt::white);
    // The limits sit halfway between the drawn levels, so the nearest quarter wins: 12 shows the
    // empty battery, 13 the 25 percent one, 87 the 75 percent one and 88 the full one.
    const char* symbol = percent < 13   ? "battery.0percent"
                         : percent < 38 ? "battery.25percent"
                         : percent < 63 ? "battery.50percent"
                         : percent < 88 ? "battery.75percent"
                                        : "battery.100percent";
    return {QString::fromLatin1(symbol), color};
}

QString percentText(qint64 percent) {
    // Only %1 is a placeholder; the last percent sign has no digit after it and stays, so 40 gives
    // "40%".
    return activityText("%1%").arg(percent);
}

std::optional<QString> headphoneBatteryText(const std::optional<HeadphoneBattery>& battery) {
    if (!battery) return std::nullopt;
    const std::optional<qint64> lowest = battery->lowest();
    // Tests for a missing level, not for zero: an earbud at 0 still reads "0%".
    if (!lowest) return std::nullopt;
    return percentText(*lowest);
}

QString agentName(CodingAgent agent) {
    return agent == CodingAgent::codex ? QStringLiteral("Codex") : QStringLiteral("Claude");
}

QString agentStatusWord(const AgentActivity& activity) {
    return std::holds_alternative<AgentActivity::NeedsInput>(activity.state)
               ? activityText("Needs you")
               : activityText("Done");
}

QColor agentStatusColor(const AgentActivity& activity) {
    if (std::holds_alternative<AgentActivity::NeedsInput>(activity.state))
        return SystemColors::orange();
    // The colour of Claude's done check; Codex stays white.
    return activity.agent == CodingAgent::claude ? QColor::fromRgbF(0.93f, 0.6f, 0.46f)
                                                 : QColor(Qt::white);
}

QString agentDoneText(const AgentActivity& activity) {
    const QString detail = activity.detail();
    const QString name = agentName(activity.agent);
    return detail.isEmpty() ? name : name + QStringLiteral(" \u00B7 ") + detail;
}

QString meetingCountdown(const Meeting& meeting, const QDateTime& now) {
    const MeetingAlerts::Phase phase = MeetingAlerts::phase(meeting.start, now);
    if (phase.isStarted()) return QStringLiteral("Now");
    // std::get throws when the phase holds another alternative, so the started case has to return
    // before this.
    return QStringLiteral("%1 min").arg(
        std::get<MeetingAlerts::Phase::Upcoming>(phase.value).minutes);
}

QString unfilledSymbol(const QString& symbol) {
    static const QString fill = QStringLiteral(".fill");
    // Takes off one ending only, and leaves a name without it unchanged: "moon.fill" becomes
    // "moon".
    return symbol.endsWith(fill) ? symbol.chopped(fill.size()) : symbol;
}

bool showsSidePieces(const TransientActivity& activity) {
    return !activity.is<TransientActivity::Volume>() &&
           !activity.is<TransientActivity::Brightness>();
}

bool showsDetail(const TransientActivity& activity) {
    // Lists the cases without a detail row, so a case added later has one, 32 high, unless it is
    // named here.
    return !activity.is<TransientActivity::Silent>() && !activity.is<TransientActivity::Power>() &&
           !activity.is<TransientActivity::Theater>();
}

double detailRowHeight(const TransientActivity& activity) {
    if (!showsDetail(activity)) return 0;
    return activity.is<Meeting>() ? 52 : 32;
}

double levelFraction(double level) {
    // Written as a negated comparison because every comparison with NaN is false; level <= 0 would
    // let NaN through.
    if (!(level > 0)) return 0; // NaN and anything at or below 0
    return std::min(level, 1.0);
}

QString levelAccessibilityValue(double level) {
    // Rounded half away from zero; a level that is not a number reads as empty.
    const double value = std::isfinite(level) ? std::round(level * 100) : 0;
    return activityText("%1 percent").arg(qint64(value));
}

QString activityCaseName(const TransientActivity& activity) {
    static const char* const names[] = {"volume", "brightness", "media",           "focus",
                                        "silent", "power",      "deviceConnected", "theater",
                                        "agent",  "meeting",    "notice",          "timerFinished"};
    // Names are picked by variant index, so they must stand in the order of the alternatives. The
    // assertion catches a missing or extra name, but not two that are swapped.
    static_assert(std::size(names) == std::variant_size_v<TransientActivity::Value>);
    return QString::fromLatin1(names[activity.value.index()]);
}

} // namespace velmora
