// The meeting views' shared pieces: the greens of the Join capsule, the meeting's symbol,
// and the texts of the countdown, the bubble readout and the row's accessibility label.
#pragma once

#include "calendar/Meeting.h"
#include "calendar/MeetingAlerts.h"

#include <QColor>
#include <QString>

namespace velmora::MeetingStyle {

QColor join();
QColor joinLabel();

// "video.fill" for a meeting with a join link, else "calendar".
QString symbol(const Meeting& meeting);

// What the closed-notch countdown slot shows.
enum class Slot { minutes, now, joinButton };
Slot countdownSlot(const Meeting& meeting, const MeetingAlerts::Phase& phase);
// "12 min", or "Now".
QString countdownText(const MeetingAlerts::Phase& phase);

// The bubble readout's text: "12 min", "Now", or "Join" when started with a link.
QString bubbleText(const Meeting& meeting, const MeetingAlerts::Phase& phase);

// "Standup, in 3 min" / "Standup, started".
QString accessibilityLabel(const Meeting& meeting, const MeetingAlerts::Phase& phase);

} // namespace velmora::MeetingStyle
