/*
 * Turns a meeting and its phase into the colours, symbol and texts that the views draw, without
 * keeping any meeting state.
 */
#include "calendar/MeetingStyle.h"

#include <QCoreApplication>

namespace velmora::MeetingStyle {

namespace {

// The context is the one used by the views' own helper, so both look up the same translations.
QString tr(const char* text) {
    return QCoreApplication::translate("MeetingViews", text);
}

} // namespace

QColor join() {
    static const QColor color = QColor::fromRgbF(0.19f, 0.82f, 0.35f, 1.0f);
    return color;
}

QColor joinLabel() {
    static const QColor color = QColor::fromRgbF(0.02f, 0.15f, 0.06f, 1.0f);
    return color;
}

QString symbol(const Meeting& meeting) {
    return meeting.joinURL ? QStringLiteral("video.fill") : QStringLiteral("calendar");
}

// The phase decides first: a link changes nothing until the meeting has started.
Slot countdownSlot(const Meeting& meeting, const MeetingAlerts::Phase& phase) {
    if (!phase.isStarted()) return Slot::minutes;
    return meeting.joinURL ? Slot::joinButton : Slot::now;
}

QString countdownText(const MeetingAlerts::Phase& phase) {
    if (const auto* upcoming = std::get_if<MeetingAlerts::Phase::Upcoming>(&phase.value))
        return QString::number(upcoming->minutes) + QStringLiteral(" min");
    return QStringLiteral("Now");
}

QString bubbleText(const Meeting& meeting, const MeetingAlerts::Phase& phase) {
    if (phase.isStarted() && meeting.joinURL) return tr("Join");
    return countdownText(phase);
}

QString accessibilityLabel(const Meeting& meeting, const MeetingAlerts::Phase& phase) {
    QString words = QStringLiteral("started");
    if (const auto* upcoming = std::get_if<MeetingAlerts::Phase::Upcoming>(&phase.value))
        words = QStringLiteral("in ") + QString::number(upcoming->minutes) + QStringLiteral(" min");
    // Both values go into one arg() call, so a "%2" inside a title is not taken for a placeholder.
    return tr("%1, %2").arg(meeting.title, words);
}

} // namespace velmora::MeetingStyle
