/*
 * Splits an agent's closing text into pieces once, at construction, and paints it in one of two
 * ways chosen by the agent. setAnimates() gives the opacities, shift and sweep new targets, and
 * draw() reads what they hold at that moment. layout() must run before a streamed draw, because it
 * measures the pieces against the maximum width and stores how many are shown.
 */
#include "agents/AgentDoneLine.h"

#include "agents/AgentDoneMark.h"
#include "agents/AgentViewStyle.h"
#include "platform/Accessibility.h"
#include "ui/AccessibleItem.h"
#include "ui/LayerEffect.h"
#include "ui/TextStyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace velmora {

namespace {

const TextStyle lineStyle{12, QFont::Medium, false};
constexpr double blurRadius = 3;
constexpr int wordLimit = 55;
const QString ellipsis = QStringLiteral("\u2026");

// The finder starts at 0 and returns -1 past the end, so empty text counts 0, and a letter with a
// combining accent counts 1.
int characters(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

double lineHeight() {
    return std::ceil(lineStyle.ascent() + lineStyle.descent());
}

} // namespace

// The sweep rests at 1.2 or -1, both of which put the highlight outside the text, so nothing warm
// shows until it plays. m_pieces is built from m_text, not from the moved-out parameter, so m_text
// must stay declared before it.
AgentDoneLine::AgentDoneLine(CodingAgent agent, QString text, bool animates,
                             const Accessibility& accessibility, AnimationClock& clock,
                             QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_agent(agent)
    , m_text(std::move(text))
    , m_pieces(words(m_text))
    , m_animates(animates)
    , m_accessibility(accessibility)
    , m_reveal({animates ? 1.0 : 0.0, animates || accessibility.reduceMotion() ? 0.0 : 5.0}, clock)
    , m_sweep(animates ? 1.2 : -1.0, clock) {
    AccessibleItem::declare(this, QAccessible::StaticText).name(m_text).ignoresChildren();
    for (int k = 0; k < m_pieces.size(); ++k)
        m_pieceOpacity.push_back(std::make_unique<AnimatedValue<double>>(animates ? 1 : 0, clock));
}

QStringList AgentDoneLine::words(const QString& text) {
    QStringList pieces;
    int count = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int n = characters(word);
        // count holds the words so far plus a space after each. With ten-character words it runs
        // 0, 11, 22, 33, 44; the fifth gives 54 and is kept, the sixth gives 65 and becomes "…". A
        // first word of 55 characters leaves just "…".
        if (count + n >= wordLimit) {
            pieces.append(ellipsis);
            break;
        }
        pieces.append(pieces.isEmpty() ? word : QLatin1Char(' ') + word);
        count += n + 1;
    }
    return pieces;
}

double AgentDoneLine::pieceOpacity(int k) const {
    return k >= 0 && k < int(m_pieceOpacity.size()) ? m_pieceOpacity[k]->value() : 0;
}

void AgentDoneLine::setAnimates(bool animates) {
    if (animates == m_animates) return;
    m_animates = animates;
    const bool reduce = m_accessibility.reduceMotion();
    const double on = animates ? 1 : 0;
    if (m_agent == CodingAgent::claude) {
        m_reveal.set({on, animates || reduce ? 0.0 : 5.0},
                     Animation::spring(0.42, 0.82).delay(0.4));
        // At -1 the band spans -1 to -0.6 widths and at 1.2 it spans 1.2 to 1.6, so it enters and
        // leaves out of sight.
        m_sweep.play(KeyframeTrack<double>(-1).hold(0.45).cubic(1.2, 1.1));
        return;
    }
    // Each piece starts 0.07 after the one before: the first at 0.36, the fourth at 0.57. With
    // reduce motion they fade together.
    for (std::size_t k = 0; k < m_pieceOpacity.size(); ++k)
        m_pieceOpacity[k]->set(on, reduce
                                       ? Animation::easeOut(0.26)
                                       : Animation::easeOut(0.26).delay(0.36 + 0.07 * double(k)));
}

void AgentDoneLine::setMaxWidth(double width) {
    m_maxWidth.set(width);
}

// Before the first layout() this is empty, since m_shownCount starts at 0.
QStringList AgentDoneLine::shownPieces() const {
    QStringList shown = m_pieces.mid(0, m_shownCount);
    if (m_cutShort) shown.append(ellipsis);
    return shown;
}

QRectF AgentDoneLine::layout() {
    const double room = m_maxWidth.get();
    if (m_agent == CodingAgent::claude) {
        // The warm line takes at most the room given and is cut short with "…".
        const double width = std::min(lineStyle.width(m_text), room);
        return QRectF(0, -blurRadius, std::ceil(width), lineHeight() + 2 * blurRadius);
    }
    // The streamed row keeps its whole words: those that do not fit give way to "…".
    m_shownCount = int(m_pieces.size());
    m_cutShort = false;
    double width = lineStyle.width(m_pieces.join(QString()));
    if (width > room) {
        const double mark = lineStyle.width(ellipsis);
        double used = 0;
        int fit = 0;
        // Room for "…" is kept while words are added. With room 100, a mark of 10 and pieces of
        // 40, 45 and 30, the total of 115 is too wide; 85 + 10 fits and 115 + 10 does not, so two
        // pieces stay and the width is 95. The loop stops at a "…" from words() so that it is not
        // shown twice.
        for (; fit < m_pieces.size() && m_pieces.at(fit) != ellipsis; ++fit) {
            const double next = used + lineStyle.width(m_pieces.at(fit));
            if (next + mark > room) break;
            used = next;
        }
        m_shownCount = fit;
        m_cutShort = true;
        width = used + mark;
    }
    return QRectF(0, -blurRadius, std::ceil(width), lineHeight() + 2 * blurRadius);
}

void AgentDoneLine::draw(QPainter& painter) {
    const bool reduce = m_accessibility.reduceMotion();
    if (m_agent == CodingAgent::claude)
        drawWarm(painter, reduce);
    else
        drawStreamed(painter, reduce);
}

void AgentDoneLine::drawWarm(QPainter& painter, bool reduceMotion) {
    const double width = boundingRect().width();
    if (lineOpacity() <= 0) return;
    // One line: a text wider than the room ends with "…".
    const QString text = elidedLine(lineStyle, m_text, width);
    QImage line(QSize(qCeil(width * 2), qCeil(lineHeight() * 2)),
                QImage::Format_ARGB32_Premultiplied);
    line.setDevicePixelRatio(2);
    line.fill(Qt::transparent);
    {
        QPainter p(&line);
        p.setPen(whiteAt(0.88));
        lineStyle.draw(p, QPointF(0, lineStyle.ascent()), text);
        if (!reduceMotion) {
            // The warm copy shows through a soft band 0.4 widths wide that sweeps once.
            QImage warm(line.size(), QImage::Format_ARGB32_Premultiplied);
            warm.setDevicePixelRatio(2);
            warm.fill(Qt::transparent);
            QPainter w(&warm);
            w.setPen(AgentDoneMark::claudeCheck());
            lineStyle.draw(w, QPointF(0, lineStyle.ascent()), text);
            const double left = m_sweep.value() * width;
            QLinearGradient band(left, 0, left + 0.4 * width, 0);
            band.setColorAt(0, Qt::transparent);
            band.setColorAt(0.5, Qt::white);
            band.setColorAt(1, Qt::transparent);
            // DestinationIn keeps the warm text in proportion to the band's alpha and erases it
            // elsewhere. At a sweep of 0.3 and a width of 100 the band runs from 30 to 70 and is
            // strongest at 50.
            w.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            w.fillRect(QRectF(0, 0, width, lineHeight()), band);
            w.end();
            p.drawImage(QPointF(0, 0), warm);
        }
    }
    painter.setOpacity(lineOpacity());
    painter.drawImage(QPointF(0, lineShift()), line);
}

void AgentDoneLine::drawStreamed(QPainter& painter, bool reduceMotion) {
    // "…" in place of the words that did not fit comes in as the first of them would have.
    const QStringList shown = shownPieces();
    double x = 0;
    for (int k = 0; k < shown.size(); ++k) {
        const QString& piece = shown.at(k);
        const double width = lineStyle.width(piece);
        const double opacity = pieceOpacity(k);
        if (opacity > 0) {
            const double blur = reduceMotion ? 0 : blurRadius * (1 - opacity);
            const int margin = qCeil(blurRadius * 2);
            // The margin of 6 pixels, 3 points at double scale, gives the blur space to spread on
            // each side; the draw position below takes it back.
            QImage image(QSize(qCeil(width * 2) + 2 * margin, qCeil(lineHeight() * 2) + 2 * margin),
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter p(&image);
                p.translate(margin, margin);
                p.scale(2, 2);
                p.setPen(whiteAt(0.88));
                lineStyle.draw(p, QPointF(0, lineStyle.ascent()), piece);
            }
            if (blur > 0.01) gaussianBlur(image, blur); // radius r is a deviation of r/2, at 2x
            image.setDevicePixelRatio(2);
            painter.setOpacity(opacity);
            painter.drawImage(QPointF(x - margin / 2.0, -margin / 2.0), image);
        }
        // A hidden piece still advances x, so later words do not move when it appears.
        x += width;
    }
    painter.setOpacity(1);
}

} // namespace velmora
