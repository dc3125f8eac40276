/*
 * Plays one looping scene, lyrics moving on and the volume rising and falling, in a miniature for
 * each full-screen behaviour. step() changes two animated values, the follower in the constructor
 * reads them and passes them to the previews through set(), and look() turns the volume into
 * heights and opacities for that preview's behaviour. Since the previews share the two values,
 * they stay in step with one another.
 */
#include "settings/previews/FullScreenChoices.h"

#include "settings/SettingsForm.h"
#include "settings/previews/PreviewDrawing.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The lyric line in its 8-point band: each new line pushes in from the bottom, fading in,
// while the old one leaves by the top, fading out.
class LyricLine final : public ObservedItem {
public:
    // Keeps a reference, so `line` has to outlive the item; the preview passes its own member.
    LyricLine(const Observable<double>& line, QGraphicsItem* parent)
        : ObservedItem(parent)
        , m_line(line) {
        setFlag(ItemClipsToShape);
    }

protected:
    QRectF layout() override { return QRectF(0, 0, 108, FullScreenPreview::lyricBand); }
    void draw(QPainter& p) override {
        const double line = m_line.get();
        const double band = FullScreenPreview::lyricBand;
        const double base = std::floor(line);
        const double moved = line - base;
        p.setClipRect(QRectF(0, 0, 108, band), Qt::IntersectClip);
        const auto drawLine = [&](qint64 index, double offset, double opacity) {
            const double w = FullScreenPreview::lyricWidth(index);
            p.fillPath(preview::capsule(QRectF((108 - w) / 2, (band - 2.5) / 2 + offset, w, 2.5)),
                       preview::white(0.75 * opacity));
        };
        drawLine(qint64(base), -moved * band, 1 - moved);
        if (moved > 0) drawLine(qint64(base) + 1, (1 - moved) * band, moved);
    }

private:
    const Observable<double>& m_line;
};

} // namespace

FullScreenPreview::Look FullScreenPreview::look(FullScreenBehavior behavior, double volume) {
    Look look;
    const double base = behavior == FullScreenBehavior::show ? 20 : 12;
    // Opacities use the clamped value, while the height below takes the raw one and may overshoot
    // with the spring: from a base of 12, a volume of 1.05 gives 22.5.
    const double v = std::clamp(volume, 0.0, 1.0);
    look.notchHeight = base + (22 - base) * volume;
    look.notchOpacity = behavior == FullScreenBehavior::hide ? v : 1;
    look.songOpacity = behavior == FullScreenBehavior::hide ? 0 : 1;
    look.levelOpacity = v;
    look.lyricOpacity = behavior == FullScreenBehavior::show ? 1 - v : 0;
    return look;
}

double FullScreenPreview::lyricWidth(qint64 line) {
    static constexpr double widths[] = {62, 46, 70, 54};
    return widths[((line % 4) + 4) % 4];
}

FullScreenPreview::FullScreenPreview(FullScreenBehavior behavior, NotchDesign design, double line,
                                     double volume, QGraphicsItem* parent)
    : MiniScreen(true, parent)
    , m_behavior(behavior)
    , m_line(line) {
    // The height of 12 lasts only until set() at the end of the constructor, which needs the
    // children made first.
    m_notch = new MiniNotch(design, QSizeF(108, 12), std::nullopt, stage());
    m_notch->setPos(sceneSize.width() / 2, 0);
    m_song = new MiniSongRow(108, m_notch->contentArea());
    m_level = new MiniLevelRow(108, 0.6, m_notch->contentArea());
    // The level and the lyric line share the place under the song row; look() shows the lyric only
    // as far as the level has faded.
    m_level->setPos(0, MiniSongRow::height);
    m_lyric = new LyricLine(m_line, m_notch->contentArea());
    m_lyric->setPos(0, MiniSongRow::height);
    set(design, line, volume);
}

void FullScreenPreview::set(NotchDesign design, double line, double volume) {
    const Look l = look(m_behavior, volume);
    m_notch->setDesign(design);
    m_notch->setSize(QSizeF(108, l.notchHeight));
    m_notch->setOpacity(l.notchOpacity);
    m_song->setOpacity(l.songOpacity);
    m_level->setOpacity(l.levelOpacity);
    m_lyric->setOpacity(l.lyricOpacity);
    m_line.set(line);
}

FullScreenChoices::FullScreenChoices(AppSettings& settings, QGraphicsItem* parent,
                                     PreviewEnvironment env)
    : PreviewDemo(env, parent)
    , m_settings(settings)
    , m_line(0.0, *env.animations)
    , m_volume(0.0, *env.animations) {
    const auto title = [](FullScreenBehavior behavior) {
        switch (behavior) {
        case FullScreenBehavior::menuBar:
            return QCoreApplication::translate("FullScreenChoices", "Like a hidden panel");
        case FullScreenBehavior::show:
            return QCoreApplication::translate("FullScreenChoices", "Always show");
        case FullScreenBehavior::hide:
            break;
        }
        return QCoreApplication::translate("FullScreenChoices", "Hide");
    };
    m_choices = new PreviewChoices<FullScreenBehavior>(
        {FullScreenBehavior::menuBar, FullScreenBehavior::show, FullScreenBehavior::hide},
        [&settings] { return settings.fullScreenBehavior(); },
        [&settings](FullScreenBehavior behavior) { settings.setFullScreenBehavior(behavior); },
        title,
        [this, &settings](FullScreenBehavior behavior) {
            auto* preview = new FullScreenPreview(behavior, settings.notchDesign(), 0, 0);
            // Remembered as it is made, so that the follower below can reach it.
            m_previews.push_back(preview);
            return preview;
        },
        *env.animations, this);
    followWhileAlive(this, [this] {
        const NotchDesign design = m_settings.notchDesign();
        // Read once before the loop, so the previews all show the same moment.
        const double line = m_line.value(), volume = m_volume.value();
        for (FullScreenPreview* preview : m_previews)
            preview->set(design, line, volume);
    });
    refresh();
}

FullScreenPreview* FullScreenChoices::preview(FullScreenBehavior behavior) const {
    for (FullScreenPreview* preview : m_previews)
        if (preview->behavior() == behavior) return preview;
    return nullptr;
}

void FullScreenChoices::advanceLine() {
    // The count only grows and lyricWidth() wraps it, so the line keeps sliding the same way
    // rather than running back to the first.
    ++m_lineCount;
    m_line.set(double(m_lineCount), Animation::easeInOut(0.35));
}

void FullScreenChoices::step(int index) {
    struct Step {
        double wait;
        void (*change)(FullScreenChoices&);
    };
    static const Step steps[] = {
        {1.6, [](FullScreenChoices& c) { c.advanceLine(); }},
        {1.4, [](FullScreenChoices& c) { c.m_volume.set(1.0, Animation::spring(0.45, 0.9)); }},
        {1.4, [](FullScreenChoices& c) { c.m_volume.set(0.0, Animation::spring(0.38, 1.0)); }},
        {0.4, [](FullScreenChoices& c) { c.advanceLine(); }},
    };
    const Step& s = steps[index];
    // Waits first, then makes the change, then goes on to the next entry, so the steps run one
    // after another. Adding up the waits, the changes come at 1.6, 3.0, 4.4 and 4.8, after which
    // index 3 leads back to 0. One loop advances the lyrics twice.
    sleep(s.wait, [this, index, change = s.change] {
        change(*this);
        step((index + 1) % int(std::size(steps)));
    });
}

QRectF FullScreenChoices::layout() {
    m_choices->setSize(size());
    return QRectF(QPointF(0, 0), size());
}

} // namespace velmora
