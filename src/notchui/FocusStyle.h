// How a Focus mode looks: its display name, symbol and tint, found from the mode's
// identifier; and the colours of theater mode and of the silent state.
#pragma once

#include <QColor>
#include <QString>

namespace velmora {

struct FocusStyle {
    QString name;
    QString symbol;
    QColor color;

    // Never fails: an identifier of no known kind is plain "Focus".
    explicit FocusStyle(const QString& mode);
    FocusStyle(QString name, QString symbol, QColor color)
        : name(std::move(name))
        , symbol(std::move(symbol))
        , color(color) {}

    bool operator==(const FocusStyle&) const = default;
};

struct TheaterStyle {
    static QColor color();
};

struct SilentColor {
    static QColor red() { return QColor::fromRgbF(1.0f, 0.27f, 0.23f); }
};

} // namespace velmora
