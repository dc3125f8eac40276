// The light's colour and strength for what the notch shows, and when it hides.
#include "notchui/NotchView.h"

#include "core/AppSettings.h"
#include "notchui/NotchPalette.h"
#include "nowplaying/NowPlayingController.h"

namespace velmora {

using State = NotchViewModel::State;

namespace {
QColor grey(double white) {
    return QColor::fromRgbF(float(white), float(white), float(white));
}

// The display shows a full-screen space and the notch keeps out of its way there.
bool fullScreenBehaviorPresent(const NotchViewModel& m) {
    // Being in full screen is not enough: with the setting at `show` this is false, and the light
    // then behaves as on a desktop.
    return m.isInFullScreen() && m.settings.fullScreenBehavior() != FullScreenBehavior::show;
}
} // namespace

// The first matching check decides, and whatever none of them matches gets the orange at the end.
// `accent` is used for media alone; the other activities bring a fixed colour or one of their own.
QColor NotchView::lightColor(const TransientActivity& activity, const QColor& accent) {
    using A = TransientActivity;
    if (const auto* v = activity.as<A::Volume>())
        return v->isMuted ? grey(0.5) : QColor::fromRgbF(1.0f, 0.85f, 0.7f);
    if (activity.is<A::Brightness>()) return QColor::fromRgbF(1.0f, 0.72f, 0.3f);
    if (activity.is<A::Media>()) return accent;
    if (const auto* f = activity.as<A::Focus>())
        return f->isOn ? NotchPalette::focusColor(f->mode) : grey(0.5);
    if (const auto* s = activity.as<A::Silent>())
        return s->isOn ? NotchPalette::silentRed() : grey(0.85);
    if (const auto* p = activity.as<A::Power>()) {
        if (std::holds_alternative<PowerState::PluggedIn>(p->state.value))
            return NotchPalette::systemGreen();
        if (std::holds_alternative<PowerState::OnBattery>(p->state.value)) return Qt::white;
        // Reached by any power state that is neither plugged in nor on battery.
        return NotchPalette::systemRed();
    }
    if (activity.is<A::DeviceConnected>()) return QColor::fromRgbF(0.6f, 0.8f, 1.0f);
    if (const auto* t = activity.as<A::Theater>())
        return t->isOn ? NotchPalette::theater() : grey(0.85);
    if (const auto* a = activity.as<AgentActivity>()) {
        // Tested before the agent is looked at, so a session waiting for input is orange whichever
        // agent it belongs to.
        if (std::holds_alternative<AgentActivity::NeedsInput>(a->state))
            return NotchPalette::systemOrange();
        return a->agent == CodingAgent::claude ? NotchPalette::claudeCheck() : QColor(Qt::white);
    }
    if (const auto* m = activity.as<Meeting>()) return m->color;
    // A notice and a finished timer.
    return NotchPalette::systemOrange();
}

// The open branch returns in every case, so a closed activity or the timer readout counts only
// while the notch is not open. Below it, an activity outranks the timer, and the timer outranks
// playing music.
NotchView::Light NotchView::light() const {
    const QColor& accent = m_model.nowPlaying.accentColor();
    const auto& info = m_model.nowPlaying.info();
    if (m_model.state() == State::open) {
        if (const auto activity = m_model.openActivity())
            return {lightColor(*activity, accent), 0.8};
        if (m_model.page() == NotchViewModel::Page::timer) return {NotchPalette::timerDeep(), 0.55};
        // Without a track the colour is empty while the strength stays 0.45, so the colour, not
        // the strength, tells whether there is a light.
        return {info ? std::optional(accent) : std::nullopt, 0.45};
    }
    if (const auto activity = m_model.closedActivity()) return {lightColor(*activity, accent), 1.0};
    if (m_model.showsTimer()) return {NotchPalette::systemOrange(), 0.7};
    // Paused music gives no light, even while the live activity is still showing.
    if (m_model.showsLiveActivity() && info && info->isPlaying) return {accent, 0.6};
    return {std::nullopt, 0};
}

NotchView::LightInputs NotchView::lightInputs() const {
    const bool closed = m_model.state() == State::closed;
    const bool hasActivity = m_model.closedActivity().has_value();
    const bool overFullScreen =
        fullScreenBehaviorPresent(m_model) && m_model.geometry().hasPhysicalNotch && closed;

    LightInputs in;
    // Computed even when the light is hidden, because the shadow depends on its colour: with music
    // playing in a closed notch and no activity or timer, the light stays hidden but the shadow is
    // cast.
    const Light full = light();
    const bool hidden = usesGlass() || (!hasActivity && !m_model.showsTimer()) || overFullScreen;
    if (!hidden) in.light = full;
    in.castsShadow = (!closed || full.color.has_value() || hasActivity) && !overFullScreen;
    // The slow fade needs both theater mode and a closed notch; an open notch in theater mode
    // fades in 0.12 s.
    in.fade = m_model.settings.theaterMode() && closed ? Animation::easeInOut(1.1)
                                                       : Animation::easeOut(0.12);
    return in;
}

} // namespace velmora
