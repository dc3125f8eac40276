/*
 * Draws and hit-tests the page dots from one list of resting frames, which dots() works out afresh
 * from the model whenever it is needed. A click looks up its page in those frames and turns the
 * model. The next draw finds that the current index has moved and sends the pill sliding there.
 * Painting follows the animated position, while clicks, tooltips, the width and the accessible
 * tabs use the resting frames, so mid-slide the two can differ by a few units.
 */
#include "notchui/PageDots.h"

#include "shelf/ShelfStore.h"
#include "ui/AccessibleItem.h"

#include <QGraphicsSceneEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velmora {

using Page = NotchViewModel::Page;

PageDots::PageDots(NotchViewModel& model, QGraphicsItem* parent, AnimationClock& clock)
    : ObservedItem(parent)
    , m_model(model)
    , m_position(0, clock) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    AccessibleItem::declare(this, QAccessible::PageTabList).name(QStringLiteral("Pages"));
}

// Shared by the tooltips and the accessible tabs. The player and outputs pages have one title
// between them, and a value outside the enum gives an empty string.
QString PageDots::title(Page page) {
    switch (page) {
    case Page::player:
    case Page::outputs:
        return QStringLiteral("Now Playing");
    case Page::timer:
        return QStringLiteral("Timer");
    case Page::shelf:
        return QStringLiteral("Shelf");
    case Page::calendar:
        return QStringLiteral("Calendar");
    case Page::agents:
        return QStringLiteral("Coding Agents");
    case Page::setup:
        return QStringLiteral("Setup");
    }
    return {};
}

std::vector<PageDots::Dot> PageDots::dots() const {
    std::vector<Dot> out;
    const Page current = m_model.pageForDots();
    const bool shelfHasFiles = !m_model.shelf.items().empty();
    // Frames run left to right, and only the current one has the pill's width. With three pages
    // and the second current they start at 0, 12 and 34, with widths 6, 16 and 6.
    double x = 0;
    for (Page page : m_model.pages()) {
        Dot dot{page, page == current, page == Page::shelf && shelfHasFiles, {}};
        const double w = dot.current ? pillWidth : dotSize;
        dot.frame = QRectF(x, 0, w, height);
        x += w + spacing;
        out.push_back(dot);
    }
    return out;
}

// Ends at the last frame's right edge, so the spacing after it is not counted: 40 for three pages
// with one current, 0 for no pages.
double PageDots::width() const {
    const auto all = dots();
    return all.empty() ? 0 : all.back().frame.right();
}

// The frames take the full height of 14, so a click just above or below a 6-wide dot still counts,
// while the gaps between frames belong to no page.
std::optional<Page> PageDots::pageAt(QPointF point) const {
    for (const Dot& dot : dots())
        if (dot.frame.contains(point)) return dot.page;
    return std::nullopt;
}

QRectF PageDots::layout() {
    // Each dot is a page tab of its own, selected while its page is current.
    const auto all = dots();
    AccessibleArea::keep(this, m_dotAreas, int(all.size()), [&](AccessibleArea& area, int i) {
        const Dot& dot = all[std::size_t(i)];
        area.setRect(dot.frame);
        // Copied out because the callbacks below run later, when the local list that dot refers to
        // is gone.
        const Page page = dot.page;
        AccessibleItem::declare(&area, QAccessible::PageTab)
            .name(title(page))
            .selected([this, page] { return m_model.pageForDots() == page; })
            .onSelect([this, page] { m_model.go(page); });
    });
    return QRectF(0, 0, width(), height);
}

void PageDots::draw(QPainter& p) {
    const auto all = dots();
    const auto current =
        std::find_if(all.begin(), all.end(), [](const Dot& d) { return d.current; });
    // The index is -1 when the model's current page is not among its pages; the dots are then
    // drawn without a pill.
    const int index = current == all.end() ? -1 : int(current - all.begin());
    // The slide starts only when the index changes, so repaints do not restart it. The first
    // placement passes no animation, which keeps the pill from sliding in from the first dot.
    if (index >= 0 && m_currentIndex != index) {
        m_position.set(index, m_currentIndex ? std::optional(Animation::spring(0.36, 0.82))
                                             : std::nullopt);
        m_currentIndex = index;
    }
    const double position = m_position.value();

    // Each dot widens as the pill nears it; the pill sits centred on its place.
    double x = 0;
    std::vector<double> centres;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The share falls from 1 at the pill's position to 0 one index away. Halfway between two
        // dots both get 0.5 and are 11 wide, so together they take the same 22 as at rest and the
        // dots further on stay put.
        const double share = index < 0 ? 0 : std::max(0.0, 1 - std::abs(position - double(i)));
        const double w = dotSize + (pillWidth - dotSize) * share;
        const QRectF capsule(x + (w - dotSize) / 2, (height - dotSize) / 2, dotSize, dotSize);
        QColor fill(Qt::white);
        fill.setAlphaF(all[i].filled ? 0.6f : 0.28f);
        QPainterPath path;
        path.addRoundedRect(capsule, dotSize / 2, dotSize / 2);
        p.fillPath(path, fill);
        centres.push_back(x + w / 2);
        x += w + spacing;
    }
    if (index < 0 || centres.empty()) return;
    // The spring can carry the position past either end, so both indices and the fraction are
    // clamped: at -0.1 the pill stays on the first centre. At 1.25 it lies a quarter of the way
    // from the second centre to the third.
    const int lower = std::clamp(int(std::floor(position)), 0, int(centres.size()) - 1);
    const int upper = std::min(lower + 1, int(centres.size()) - 1);
    const double t = std::clamp(position - lower, 0.0, 1.0);
    const double centre = centres[std::size_t(lower)] * (1 - t) + centres[std::size_t(upper)] * t;
    QPainterPath pill;
    pill.addRoundedRect(QRectF(centre - pillWidth / 2, (height - dotSize) / 2, pillWidth, dotSize),
                        dotSize / 2, dotSize / 2);
    p.fillPath(pill, Qt::white);
}

// A press between dots is left unaccepted, so it passes to whatever lies beneath and no release
// arrives here for it.
void PageDots::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    event->setAccepted(pageAt(event->pos()).has_value());
}

// The new page may be narrower (the calendar's week is the widest) and leave the pointer
// outside the notch where it clicked: the notch stays open until the pointer has been
// back over it, as for any control in use.
void PageDots::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // The dot under the release decides, not the one pressed. It is looked up before the page
    // turns, since turning moves the frames.
    const auto page = pageAt(event->pos());
    if (!page) return;
    m_model.go(*page);
    m_model.keepOpenWhileInUse();
}

void PageDots::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
    const auto page = pageAt(event->pos());
    // An empty string clears the tooltip over the gaps.
    setToolTip(page ? title(*page) : QString());
}

} // namespace velmora
