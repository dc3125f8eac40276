#include "ui/Symbols.h"

#include "core/Log.h"
#include "ui/AnimationClock.h"
#include "ui/DevicePixels.h"
#include "ui/RowBands.h"
#include "ui/SymbolTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora {

namespace {

const QString fontFile = QStringLiteral(
    "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf");
const QString namesFile =
    QStringLiteral("/usr/share/fonts-materialdesignicons-webfont/scss/_variables.scss");

// The icon's em square is a little larger than the point size, so that icons stand as
// tall as the text symbols of the same size.
constexpr double emPerPoint = 1.2;
constexpr int unitPixels = 100;
// The drawn icons' grid, and their code points.
constexpr double emPixels = 24;
constexpr char32_t firstDrawnCodepoint = 0x10F000;

const QHash<QString, QStringList>& mapping() {
    static const QHash<QString, QStringList> table = [] {
        QHash<QString, QStringList> t;
        for (const auto& [name, icons] : symbolTable())
            t.insert(name, icons);
        return t;
    }();
    return table;
}

// A symbol as drawn on the device: the glyph, its look, the painter's scale and opacity,
// and where its centre falls within a device pixel.
struct DrawnKey {
    const Symbols* symbols = nullptr;
    char32_t codepoint = 0;
    int weight = 0;
    double pointSize = 0;
    QRgba64 color;
    double opacity = 1;
    double scaleX = 1, scaleY = 1;
    double offsetX = 0, offsetY = 0; // the centre's place within its device pixel
    bool operator==(const DrawnKey&) const = default;
};

// The symbols drawn on the main thread over and over (each frame of an animation redraws
// a button that stands still) are kept as pictures of their device pixels, drawn once and
// then copied: filling a glyph's outline costs far more than copying its pixels. A symbol
// is kept from its second draw alike, so one that moves costs no picture a frame. The
// pictures go a second after the last one was drawn.
class DrawnSymbols {
public:
    static constexpr std::size_t kept = 8;
    static constexpr double settle = 1.0; // seconds

    // The picture for `key`, if it was drawn before, and where it lies from the device
    // pixel of the symbol's centre; counts it as drawn now.
    const QImage* find(const DrawnKey& key, QPoint& offset) {
        const auto found = std::find_if(m_pictures.begin(), m_pictures.end(),
                                        [&](const Picture& picture) { return picture.key == key; });
        if (found == m_pictures.end()) return nullptr;
        std::rotate(m_pictures.begin(), found, found + 1); // the latest first
        offset = m_pictures.front().offset;
        used();
        return &m_pictures.front().image;
    }
    // Whether `key` was drawn once before without a picture (and notes it as drawn now).
    // A first draw counts as a draw too: the pictures kept go a second after it, on the
    // clock of the time, even when the clock they were waiting on has gone meanwhile.
    bool seenBefore(const DrawnKey& key) {
        const bool seen = std::find(m_seen.begin(), m_seen.end(), key) != m_seen.end();
        if (!seen) {
            m_seen.insert(m_seen.begin(), key);
            if (m_seen.size() > kept) m_seen.pop_back();
        }
        used();
        return seen;
    }
    void keep(const DrawnKey& key, QImage image, QPoint offset) {
        m_pictures.insert(m_pictures.begin(), Picture{key, std::move(image), offset});
        if (m_pictures.size() > kept) m_pictures.pop_back();
        used();
    }
    std::size_t bytes() const {
        std::size_t total = 0;
        for (const Picture& picture : m_pictures)
            total += std::size_t(picture.image.sizeInBytes());
        return total;
    }

private:
    struct Picture {
        DrawnKey key;
        QImage image;
        QPoint offset; // its top-left from the device pixel of the symbol's centre
    };
    void used() {
        Scheduler& scheduler = AnimationClock::shared().scheduler();
        m_lastUse = scheduler.now();
        if (m_release.isPending() && m_scheduler == &scheduler) return;
        m_scheduler = &scheduler;
        release(scheduler, seconds(settle));
    }
    // Gives the pictures back once none has been drawn for the settling time.
    void release(Scheduler& scheduler, Duration delay) {
        m_release = scheduler.after(delay, delay, [this, &scheduler] {
            const Duration idle = scheduler.now() - m_lastUse;
            if (idle < seconds(settle)) {
                release(scheduler, seconds(settle) - idle);
                return;
            }
            m_pictures = {};
            m_seen = {};
        });
    }
    std::vector<Picture> m_pictures;
    std::vector<DrawnKey> m_seen;
    Instant m_lastUse{};
    Scheduler* m_scheduler = nullptr; // the one the release waits on
    ScheduledTask m_release;
};

DrawnSymbols& drawnSymbols() {
    static DrawnSymbols drawn;
    return drawn;
}

} // namespace

std::size_t symbolPicturesKept() {
    return drawnSymbols().bytes();
}

Symbols& Symbols::shared() {
    static Symbols symbols(fontFile, namesFile);
    return symbols;
}

Symbols::Symbols(const QString& font, const QString& names) {
    QFile list(names);
    if (!list.open(QIODevice::ReadOnly)) {
        qCWarning(lcUI) << "No icon names at" << names << "- symbols are not drawn";
        return;
    }
    static const QRegularExpression entry(
        QStringLiteral(R"re("([a-z0-9-]+)":\s*([0-9A-Fa-f]{4,6}))re"));
    const QString text = QString::fromUtf8(list.readAll());
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        m_codepoints.insert(match.captured(1), char32_t(match.captured(2).toUInt(nullptr, 16)));
    }
    // Drawn icons take code points of their own beyond the font's, in the last private
    // plane, so that they are kept and looked up as glyphs are.
    char32_t next = firstDrawnCodepoint;
    for (const auto& [icon, outline] : drawnIcons()) {
        m_codepoints.insert(icon, next);
        // The grid's em square on the glyphs' unit em square, centred on (0, 0).
        QTransform toUnit = QTransform::fromTranslate(-12, -12);
        toUnit *= QTransform::fromScale(unitPixels / emPixels, unitPixels / emPixels);
        m_units.insert(next, toUnit.map(outline));
        ++next;
    }
    const int id = QFontDatabase::addApplicationFont(font);
    const QStringList families =
        id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        qCWarning(lcUI) << "Cannot load the icon font" << font << "- symbols are not drawn";
        return;
    }
    m_family = families.first();
}

bool Symbols::contains(const QString& name) const {
    return mapping().contains(name);
}

std::optional<char32_t> Symbols::glyph(const QString& name,
                                       std::optional<double> variableValue) const {
    const auto found = mapping().find(name);
    if (found == mapping().end()) {
        if (!m_reported.contains(name)) {
            m_reported.insert(name);
            qCWarning(lcUI) << "No symbol for" << name;
        }
        return std::nullopt;
    }
    const QStringList& icons = *found;
    const int n = int(icons.size());
    const int index =
        variableValue ? std::clamp(int(std::floor(*variableValue * n)), 0, n - 1) : n - 1;
    const auto codepoint = m_codepoints.find(icons[index]);
    if (codepoint == m_codepoints.end()) return std::nullopt;
    return *codepoint;
}

const QPainterPath* Symbols::unit(const QString& name, const SymbolStyle& style) const {
    const auto codepoint = glyph(name, style.variableValue);
    if (!codepoint) return nullptr;
    if (*codepoint >= firstDrawnCodepoint) return &*m_units.find(*codepoint);
    if (!isAvailable()) return nullptr;
    // Shaping a glyph into an outline is most of a symbol's cost: each one is made once.
    auto unit = m_units.find(*codepoint);
    if (unit == m_units.end()) {
        QFont font(m_family);
        font.setPixelSize(unitPixels);
        const QFontMetricsF metrics(font);
        const QString text = QString::fromUcs4(&*codepoint, 1);
        QPainterPath outline;
        // Centre the em square (not the ink), so that variants of a symbol line up.
        outline.addText(-metrics.horizontalAdvance(text) / 2,
                        (metrics.ascent() - metrics.descent()) / 2, font, text);
        unit = m_units.insert(*codepoint, outline);
    }
    return &*unit;
}

QPainterPath Symbols::path(const QString& name, const SymbolStyle& style) const {
    const QPainterPath* outline = unit(name, style);
    if (!outline) return {};
    const double scale = style.pointSize * emPerPoint / unitPixels;
    return QTransform::fromScale(scale, scale).map(*outline);
}

void Symbols::draw(QPainter& painter, const QString& name, QPointF centre,
                   const SymbolStyle& style) const {
    const QPainterPath* outline = unit(name, style);
    if (!outline || outline->isEmpty()) return;
    const double scale = style.pointSize * emPerPoint / unitPixels;
    const QTransform place =
        QTransform::fromScale(scale, scale) * QTransform::fromTranslate(centre.x(), centre.y());
    const QPainterPath shape = place.map(*outline);
    // The font has one weight; heavier weights thicken the outline by a stroke around it,
    // a fixed share of the size. A drawn icon is drawn at its weight already.
    const bool drawnIcon = *glyph(name, style.variableValue) >= firstDrawnCodepoint;
    const double width = style.weight > QFont::Normal && !drawnIcon
                             ? style.pointSize * (style.weight - QFont::Normal) / 2500.0
                             : 0;
    // The raster engine fills a stroke wider than a pixel on the device by its outline,
    // which it makes anew at every call (more than the fill costs): that outline is made
    // once at the unit size, as the glyph's is. Thinner strokes it draws as hairlines,
    // quickly, and those keep its own way.
    const QTransform toDevice = painter.deviceTransform();
    const double deviceScale = std::max(std::abs(toDevice.m11()), std::abs(toDevice.m22()));
    const bool thickensByOutline = width > 0 && painter.paintEngine() &&
                                   painter.paintEngine()->type() == QPaintEngine::Raster &&
                                   toDevice.type() <= QTransform::TxScale &&
                                   width * deviceScale > 1;
    QPainterPath thickening;
    if (thickensByOutline) {
        const auto key = qMakePair(*glyph(name, style.variableValue), int(style.weight));
        auto found = m_thickenings.find(key);
        if (found == m_thickenings.end()) {
            QPainterPathStroker stroker;
            stroker.setWidth(width / scale);
            stroker.setCapStyle(Qt::RoundCap);
            stroker.setJoinStyle(Qt::RoundJoin);
            found = m_thickenings.insert(key, stroker.createStroke(*outline));
        }
        thickening = place.map(*found);
    }
    const QRectF bounds = shape.controlPointRect().adjusted(-width, -width, width, width);
    const auto fill = [&](QPainter& p) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // A large symbol's fill goes row band by row band on this thread.
        fillInRowBands(p, bounds, [&] {
            p.fillPath(shape, style.color);
            if (thickensByOutline)
                p.fillPath(thickening, style.color);
            else if (width > 0)
                p.strokePath(shape,
                             QPen(style.color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        });
        p.restore();
    };
    // Pixels of the symbol itself, copied in place, blend as its fills would over the
    // same pixels (up to rounding): on the raster engine, blended over, placed by a scale.
    const bool copies =
        painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster &&
        toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0 && toDevice.m22() > 0 &&
        painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
        QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!copies) {
        fill(painter);
        return;
    }
    const QPointF onDevice = toDevice.map(centre);
    const QPointF whole(std::floor(onDevice.x()), std::floor(onDevice.y()));
    const DrawnKey key{this,
                       *glyph(name, style.variableValue),
                       int(style.weight),
                       style.pointSize,
                       style.color.rgba64(),
                       painter.opacity(),
                       toDevice.m11(),
                       toDevice.m22(),
                       onDevice.x() - whole.x(),
                       onDevice.y() - whole.y()};
    DrawnSymbols& drawn = drawnSymbols();
    QPoint offset; // from the centre's device pixel to the picture's top-left
    const QImage* picture = drawn.find(key, offset);
    if (!picture) {
        if (!drawn.seenBefore(key)) {
            fill(painter);
            return;
        }
        // The symbol's pixels (a pixel to spare around its antialiased edges).
        const QRect pixels = toDevice.mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1);
        QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter own(&image);
            own.setOpacity(painter.opacity());
            own.setWorldTransform(toDevice * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
            fill(own);
        }
        drawn.keep(key, std::move(image), pixels.topLeft() - whole.toPoint());
        picture = drawn.find(key, offset);
    }
    const QPoint at = whole.toPoint() + offset;
    painter.save();
    drawInDevicePixels(painter);
    painter.setOpacity(1); // the picture carries the painter's opacity
    drawInRowBands(painter, QRectF(at, picture->size()), [&] { painter.drawImage(at, *picture); });
    painter.restore();
}

} // namespace velmora
