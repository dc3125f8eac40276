// Which animation a change of the notch gets: seventeen watched values, the first that
// changed in an update decides.
#include "notchui/NotchView.h"

#include "calendar/CalendarController.h"
#include "notchui/HousingBounce.h"
#include "notch/SetupModel.h"

namespace velmora {

using State = NotchViewModel::State;
using Opt = std::optional<Animation>;

namespace {

// What the closed notch's activity is, as far as the rows tell activities apart.
enum class ActivityKind { none, level, quiet };

ActivityKind kindOf(const std::optional<TransientActivity>& a) {
    if (!a) return ActivityKind::none;
    using T = TransientActivity;
    if (a->is<T::Silent>() || a->is<T::Power>() || a->is<T::Theater>()) return ActivityKind::quiet;
    return ActivityKind::level;
}

} // namespace

void NotchView::addAnimationRows() {
    NotchViewModel& m = m_model;
    auto design = [&m] {
        return m.notchDesign() == NotchDesign::notch ? Animation::spring(0.32, 0.9)
                                                     : Animation::spring(0.36, 0.86);
    };
    auto activity = [&m] {
        return m.notchDesign() == NotchDesign::notch ? Animation::spring(0.3, 0.88)
                                                     : Animation::spring(0.34, 0.84);
    };
    const Animation calm = Animation::spring(0.32, 0.96);
    const Animation page = Animation::spring(0.32, 0.9);

    // 1. Opening on the design spring; closing into the housing without overshoot, or
    //    into a closed island on a livelier spring.
    m_rows.watch<State>([&m] { return m.state(); },
                        [&m, design](State, State now) -> Opt {
                            if (now == State::open) return design();
                            if (m.isIsland()) return Animation::spring(0.6, 0.68);
                            return HousingBounce::closing();
                        });
    // 2.
    m_rows.watch<bool>([&m] { return m.showsLiveActivity(); },
                       [activity, calm](bool, bool now) -> Opt { return now ? activity() : calm; });
    // 3.
    m_rows.watch<NotchDesign>([&m] { return m.notchDesign(); }, Animation::spring(0.36, 0.86));
    // 4., 5.
    m_rows.watch<bool>([&m] { return m.showsLyricLine(); }, calm);
    m_rows.watch<bool>([&m] { return m.showsLyricsPanel(); }, page);
    // 6.
    m_rows.watch<NotchViewModel::Page>([&m] { return m.page(); }, page);
    // 7. The hosted setup's step (none without a setup).
    m_rows.watch<std::optional<SetupModel::Step>>(
        [&m]() -> std::optional<SetupModel::Step> {
            if (const auto& setup = m.setup()) return setup->step();
            return std::nullopt;
        },
        page);
    // 8.
    m_rows.watch<CalendarController::Mode>([&m] { return m.calendar.mode(); }, page);
    // 9.
    m_rows.watch<bool>(
        [&m] { return m.openActivity().has_value(); },
        [calm](bool, bool now) -> Opt { return now ? Animation::spring(0.3, 0.88) : calm; });
    // 10.
    m_rows.watch<bool>([&m] { return m.showsGreeting(); }, page);
    // 11. The case of the closed notch's activity (-1 for none).
    m_rows.watch<int>(
        [&m] {
            const auto a = m.closedActivity();
            return a ? int(a->value.index()) : -1;
        },
        [&m, activity, calm](int, int now) -> Opt {
            if (now < 0) return calm;
            const auto a = m.closedActivity();
            const auto* agent = a ? a->as<AgentActivity>() : nullptr;
            if (agent && std::holds_alternative<AgentActivity::Done>(agent->state))
                return Animation::spring(0.46, 0.58);
            return activity();
        });
    // 12. Level-like activity, quiet activity, or none.
    m_rows.watch<ActivityKind>([&m] { return kindOf(m.closedActivity()); }, calm);
    // 13.
    m_rows.watch<bool>([&m] { return m.showsTimer(); }, calm);
    // 14. The closed notch shows the agents at work.
    m_rows.watch<bool>(
        [&m] {
            return m.state() == State::closed && !m.workingAgents().isEmpty() &&
                   !m.showsLiveActivity() && !m.showsTimer() && !m.showsMeeting();
        },
        calm);
    // 15., 16., 17.
    m_rows.watch<bool>([&m] { return m.showsShelfHint(); }, calm);
    m_rows.watch<bool>([&m] { return m.showsMeeting(); },
                       [activity](bool, bool) -> Opt { return activity(); });
    m_rows.watch<bool>([&m] { return m.productCard().has_value(); }, page);
}

} // namespace velmora
