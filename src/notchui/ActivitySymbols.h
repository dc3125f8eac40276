// The symbols of activities whose look follows their state: the silent words that roll
// over each other, the theater masks, and a coding agent's symbol.
#pragma once

#include "activity/AgentActivity.h"
#include "notchui/ActivityPieces.h"

namespace velmora {

// "Silent" (red) and "Sound On" (white), overlapping: the shown one slides into place,
// the other slides away and blurs.
class SilentWords final : public ActivityPiece {
public:
    SilentWords(const ActivityEnvironment& env, bool isOn, QGraphicsItem* parent = nullptr);
    void setOn(bool isOn);
    // 1 when silent is on, 0 when off; in between while they roll.
    double progress() const { return m_on.value(); }
    QSizeF idealSize() const override;

protected:
    void draw(QPainter& painter) override;

private:
    const ActivityEnvironment& m_env;
    TextStyle m_style{13, QFont::DemiBold};
    AnimatedValue<double> m_on;
};

// The masks are lit when the state they show is on. Until `animates` turns true they
// show the state before the change, then switch to the new one after a short delay.
class TheaterMasks final : public ActivityPiece {
public:
    TheaterMasks(const ActivityEnvironment& env, bool isOn, bool animates,
                 QGraphicsItem* parent = nullptr);
    void set(bool isOn, bool animates);
    static bool isLit(bool isOn, bool animates) { return isOn == animates; }
    bool lit() const { return m_lit; }
    SymbolItem& symbol() const { return *m_symbol; }
    QSizeF idealSize() const override { return m_symbol->idealSize(); }

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    const ActivityEnvironment& m_env;
    bool m_lit;
    SymbolItem* m_symbol;
};

// The agent's icon with a raised hand while it needs the user; its done mark once it
// has finished.
class AgentSymbol final : public ActivityPiece {
public:
    AgentSymbol(const ActivityEnvironment& env, const AgentActivity& activity, bool animates,
                QGraphicsItem* parent = nullptr);
    void set(const AgentActivity& activity, bool animates);
    bool showsWaitingBadge() const { return m_badge != nullptr; }
    QSizeF idealSize() const override;

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}

private:
    void rebuild();

    const ActivityEnvironment& m_env;
    AgentActivity m_activity;
    bool m_animates;
    QGraphicsObject* m_icon = nullptr;
    class WaitingBadge;
    WaitingBadge* m_badge = nullptr;
};

} // namespace velmora
