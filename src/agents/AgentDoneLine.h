// The closed notch's line for an agent that finished its turn, in 12-point medium text
// on one line. Claude Code's warm line rises in whole with a warm highlight sweeping
// across it once; Codex's streamed line comes in word by word, each word unblurring.
// `animates` false hides the line (it keeps its space); the change to true plays the
// reveal. With reduce motion there is no sweep, shift or blur.
#pragma once

#include "activity/CodingAgent.h"
#include "ui/Animatable.h"
#include "ui/AnimatedValue.h"
#include "ui/KeyframeTrack.h"
#include "ui/ObservedItem.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace velmora {

class Accessibility;

class AgentDoneLine final : public ObservedItem {
public:
    AgentDoneLine(CodingAgent agent, QString text, bool animates,
                  const Accessibility& accessibility, AnimationClock& clock,
                  QGraphicsItem* parent = nullptr);

    void setAnimates(bool animates);
    CodingAgent agent() const { return m_agent; }
    const QString& text() const { return m_text; }
    // The widest the line may be: the warm line is cut short with "…"; the streamed line
    // keeps the words that fit, whole, and ends with "…" when it drops any.
    void setMaxWidth(double width);

    // The pieces the streamed line reveals one by one: the words, each after the first
    // with one leading space, ended by "…" where 54 characters would be passed.
    static QStringList words(const QString& text);
    QString accessibleLabel() const { return m_text; }

    // The whole line's opacity and shift (warm), a piece's opacity (streamed).
    double lineOpacity() const { return m_reveal.value().first; }
    double lineShift() const { return m_reveal.value().second; }
    double pieceOpacity(int k) const;
    // The streamed pieces drawn at the current maximum width.
    QStringList shownPieces() const;

protected:
    QRectF layout() override;
    void draw(QPainter& painter) override;

private:
    void drawWarm(QPainter& painter, bool reduceMotion);
    void drawStreamed(QPainter& painter, bool reduceMotion);

    CodingAgent m_agent;
    QString m_text;
    QStringList m_pieces;
    // How many of the pieces the streamed line draws, and whether "…" follows them.
    int m_shownCount = 0;
    bool m_cutShort = false;
    bool m_animates;
    const Accessibility& m_accessibility;
    Observable<double> m_maxWidth{1e6};
    // Opacity and downward shift of the warm line.
    AnimatedValue<AnimatablePair<double, double>> m_reveal;
    KeyframePlayer<double> m_sweep;
    // Opacity of each streamed piece; its blur is 3 points while it is away.
    std::vector<std::unique_ptr<AnimatedValue<double>>> m_pieceOpacity;
};

} // namespace velmora
