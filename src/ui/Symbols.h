// Symbol images by the design's symbol names ("speaker.wave.2.fill", "battery.25percent"),
// drawn from the Material Design Icons font that Debian installs. A table maps each name
// to an icon; a name without a mapping is logged once and draws nothing.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPainterPath>
#include <QSet>
#include <QString>

#include <cstddef>
#include <optional>

class QPainter;

namespace velmora {

struct SymbolStyle {
    SymbolStyle(double pointSize = 13, QFont::Weight weight = QFont::Normal,
                QColor color = Qt::white, std::optional<double> variableValue = std::nullopt)
        : pointSize(pointSize)
        , weight(weight)
        , color(color)
        , variableValue(variableValue) {}

    double pointSize = 13;
    QFont::Weight weight = QFont::Normal;
    QColor color = Qt::white;
    // For symbols drawn by level (a speaker's waves): 0 to 1, choosing the variant.
    std::optional<double> variableValue;
};

// The bytes of the symbol pictures kept for symbols drawn again and again; given back a
// second after the last of them was drawn.
std::size_t symbolPicturesKept();

class Symbols {
public:
    // The app's symbols, from the installed font.
    static Symbols& shared();
    // Symbols from the given font and icon-name list (the SCSS variables of the font).
    Symbols(const QString& fontFile, const QString& namesFile);

    bool isAvailable() const { return !m_family.isEmpty(); }
    bool contains(const QString& name) const;

    // The outline, centred on (0, 0), filled to draw the symbol; empty when unknown.
    QPainterPath path(const QString& name, const SymbolStyle& style) const;
    // Draws the symbol centred on `centre`, tinted with the style's colour.
    void draw(QPainter& painter, const QString& name, QPointF centre,
              const SymbolStyle& style) const;

private:
    const QPainterPath* unit(const QString& name, const SymbolStyle& style) const;
    std::optional<char32_t> glyph(const QString& name, std::optional<double> variableValue) const;

    QString m_family;
    QHash<QString, char32_t> m_codepoints; // icon name -> code point
    mutable QSet<QString> m_reported;
    mutable QHash<char32_t, QPainterPath> m_units; // outlines at `unitPixels`, by code point
    // What a heavier weight adds around an outline at `unitPixels`, by code point and weight.
    mutable QHash<QPair<char32_t, int>, QPainterPath> m_thickenings;
};

} // namespace velmora
