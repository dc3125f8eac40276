// The picker of how a running timer is drawn in the closed notch: "Ring", "Outline" and
// "Bar", each a miniature desktop whose notch counts down in that style. All tiles show
// one endless demonstration countdown (five minutes passing in an 8-second cycle) taken
// from the clock, redrawn at most 30 times a second while on screen; under Reduce
// Motion it stands at 0.6.
#pragma once

#include "core/AppSettings.h"
#include "settings/previews/Miniatures.h"
#include "settings/previews/PreviewChoices.h"
#include "settings/previews/PreviewDemo.h"

namespace velmora {

class TimerStylePreview final : public MiniScreen {
public:
    static constexpr double countdownSeconds = 300;
    static constexpr double barWidth = 76;

    TimerStylePreview(TimerStyle style, NotchDesign design, double fraction,
                      QGraphicsItem* parent = nullptr);

    void setDesign(NotchDesign design);
    void setFraction(double fraction);
    TimerStyle style() const { return m_style; }
    double fraction() const { return m_fraction.peek(); }
    MiniNotch& notch() const { return *m_notch; }

    // The countdown text and the leading glyph ("ring" is drawn, "timer" a symbol).
    QString time() const { return timeText(fraction()); }
    QString leading() const { return leadingGlyph(m_style); }

    static QString timeText(double fraction);
    static QString leadingGlyph(TimerStyle style);
    static double notchHeight(TimerStyle style) { return style == TimerStyle::bar ? 19 : 12; }
    static std::optional<double> outlineFor(TimerStyle style, double fraction) {
        return style == TimerStyle::outline ? std::optional<double>(fraction) : std::nullopt;
    }
    static double barFillWidth(double fraction) { return fraction * barWidth; }

private:
    TimerStyle m_style;
    Observable<double> m_fraction;
    MiniNotch* m_notch;
};

class TimerStyleChoices final : public PreviewDemo {
public:
    static constexpr double frameInterval = 1.0 / 30;
    static constexpr double reducedFraction = 0.6;

    explicit TimerStyleChoices(AppSettings& settings, QGraphicsItem* parent = nullptr,
                               PreviewEnvironment env = PreviewEnvironment::shared());

    PreviewChoices<TimerStyle>& choices() const { return *m_choices; }
    TimerStylePreview* preview(TimerStyle style) const;
    // The fraction the tiles show now.
    double fraction() const;
    // How many frames the countdown has drawn.
    quint64 frames() const { return m_frames; }

    // The countdown's fraction at a date: falls from 1 towards 0 over each 8 seconds
    // counted from 1 January 2001 UTC.
    static double fractionAt(const QDateTime& date);

    std::optional<double> heightForWidth(double width) const override {
        return m_choices->heightForWidth(width);
    }

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}
    void begin() override { frame(); }

private:
    void frame();

    AppSettings& m_settings;
    PreviewChoices<TimerStyle>* m_choices;
    std::vector<TimerStylePreview*> m_previews;
    Observable<double> m_clockFraction;
    quint64 m_frames = 0;
};

} // namespace velmora
