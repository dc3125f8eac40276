// The derived values of the activity views: which symbol, which text, which colour and
// which pieces an activity shows. Pure functions, so they are checked without drawing.
#pragma once

#include "calendar/Meeting.h"
#include "activity/TransientActivity.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>

namespace velmora {

// The symbol a media key shows: the state it led to (play shows pause).
QString mediaSymbol(TransientActivity::MediaAction action);
// "title · artist", or the title alone when the artist is empty.
QString mediaLine(const QString& title, const QString& artist);

struct PowerLook {
    QString symbol;
    QColor color;
    bool operator==(const PowerLook&) const = default;
};
// Plugged in: the charging battery in green whatever the percent; else the battery by
// level, white on battery and red when low.
PowerLook powerLook(qint64 percent, const PowerState& state);
// "12%".
QString percentText(qint64 percent);
// The lowest earbud's "40%", or none when the headphones report no level.
std::optional<QString> headphoneBatteryText(const std::optional<HeadphoneBattery>& battery);

QString agentName(CodingAgent agent);
// "Needs you" while the agent waits, "Done" when it has finished.
QString agentStatusWord(const AgentActivity& activity);
QColor agentStatusColor(const AgentActivity& activity);
// The done line: the agent's name and the detail, joined by " · " when both are there.
QString agentDoneText(const AgentActivity& activity);

// "Now" once the meeting has started, else the whole minutes to go ("2 min").
QString meetingCountdown(const Meeting& meeting, const QDateTime& now);

// A Focus symbol without its ".fill" ending (the mode turned off).
QString unfilledSymbol(const QString& symbol);

// Which pieces the closed notch draws for an activity.
bool showsSidePieces(const TransientActivity& activity); // leading and trailing
bool showsDetail(const TransientActivity& activity);
// Height of the detail row below the camera (0 when there is none).
double detailRowHeight(const TransientActivity& activity);

// The fill of a level bar: levels outside 0...1 are clamped and a level that is not a
// number is empty.
double levelFraction(double level);
// The bar's accessibility value: "50 percent".
QString levelAccessibilityValue(double level);

// The case's name, one identity per case for the root view's transition.
QString activityCaseName(const TransientActivity& activity);

} // namespace velmora
