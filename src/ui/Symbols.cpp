#include "ui/Symbols.h"

#include "core/Log.h"
#include "ui/RowBands.h"
#include "ui/SymbolTable.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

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

const QHash<QString, QStringList>& mapping() {
    static const QHash<QString, QStringList> table = [] {
        QHash<QString, QStringList> t;
        for (const auto& [name, icons] : symbolTable())
            t.insert(name, icons);
        return t;
    }();
    return table;
}

} // namespace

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
    if (!codepoint || !isAvailable()) return nullptr;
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
    const QTransform place = QTransform::fromScale(scale, scale) *
                             QTransform::fromTranslate(centre.x(), centre.y());
    const QPainterPath shape = place.map(*outline);
    // The font has one weight; heavier weights thicken the outline by a stroke around it,
    // a fixed share of the size.
    const double width = style.weight > QFont::Normal
                             ? style.pointSize * (style.weight - QFont::Normal) / 2500.0
                             : 0;
    // The raster engine fills a stroke wider than a pixel on the device by its outline,
    // which it makes anew at every call (more than the fill costs): that outline is made
    // once at the unit size, as the glyph's is. Thinner strokes it draws as hairlines,
    // quickly, and those keep its own way.
    const QTransform toDevice = painter.deviceTransform();
    const double deviceScale =
        std::max(std::abs(toDevice.m11()), std::abs(toDevice.m22()));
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
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A large symbol's fill goes row band by row band on this thread.
    fillInRowBands(painter, shape.controlPointRect().adjusted(-width, -width, width, width),
                   [&] {
                       painter.fillPath(shape, style.color);
                       if (thickensByOutline)
                           painter.fillPath(thickening, style.color);
                       else if (width > 0)
                           painter.strokePath(shape, QPen(style.color, width, Qt::SolidLine,
                                                          Qt::RoundCap, Qt::RoundJoin));
                   });
    painter.restore();
}

} // namespace velmora
