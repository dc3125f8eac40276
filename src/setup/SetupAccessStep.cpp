#include "setup/SetupAccessStep.h"

#include "calendar/CalendarController.h"
#include "core/AppSettings.h"
#include "core/Untracked.h"
#include "platform/UrlOpener.h"
#include "setup/SetupGuide.h"
#include "ui/AccessibleItem.h"
#include "ui/ColorMix.h"
#include "ui/Symbols.h"
#include "ui/SystemColors.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace velmora {

namespace {

constexpr double titleHeight = 21;

// The state a card shows, in words, for a screen reader.
QString statusWords(SetupAccess::Kind kind, SetupAccess::Status status) {
    using Status = SetupAccess::Status;
    const bool visualizer = kind == SetupAccess::Kind::visualizer;
    switch (status) {
    case Status::allowed:
        return visualizer ? QStringLiteral("On") : QStringLiteral("Allowed");
    case Status::notAsked:
        return visualizer ? QStringLiteral("Off") : QStringLiteral("Not allowed yet");
    case Status::asking:
        return QStringLiteral("Checking…");
    case Status::denied:
        return QStringLiteral("Not allowed");
    case Status::unavailable:
        return QStringLiteral("Unavailable");
    case Status::unreachable:
        return QStringLiteral("Server unreachable");
    }
    return {};
}

// A change of what a card shows: the old fades out over the first half, then the new
// fades in, so that two texts never show over each other.
double fadingOut(double change) {
    return std::clamp(1 - 2 * change, 0.0, 1.0);
}
double fadingIn(double change) {
    return std::clamp(2 * change - 1, 0.0, 1.0);
}

// Drawn in orange: something keeps the feature from working.
bool warns(SetupAccess::Status status) {
    return status == SetupAccess::Status::denied || status == SetupAccess::Status::unreachable;
}

} // namespace

struct AccessStep::Card {
    Card(Kind kind, AnimationClock& clock)
        : kind(kind)
        , allowed(0, clock)
        , change(1, clock) {}
    Kind kind;
    // The card as one element: its name, its state as value, and its button inside.
    AccessibleArea* area = nullptr;
    SetupButton* button = nullptr;
    // The button of the status before, fading out as the new status comes in.
    SetupButton* leaving = nullptr;
    QRectF rect;
    bool acts = false;              // its button has an action for the status now
    std::optional<Status> shown;    // the status last laid out
    std::optional<Status> previous; // the status before it, while the change plays
    // 0 to 1 as the card turns allowed: the fill, the border and the green label follow it.
    AnimatedValue<double> allowed;
    // 0 to 1 over a change of status: what the old status showed fades out as the new
    // status's button, spinner or explanation fades in.
    AnimatedValue<double> change;
};

// Frames for the spinner of a card waiting for the system's answer, while one waits.
class AccessStep::Spinner final : public AnimationTicker {
public:
    explicit Spinner(AnimationClock& clock)
        : m_clock(clock)
        , m_now(clock.now()) {}
    ~Spinner() override { m_clock.stop(this); }
    // Draws the turning arc at `centre`; keeps the frames coming while asked each frame.
    void draw(QPainter& painter, QPointF centre) {
        m_wanted = true;
        m_clock.start(this);
        const double turns = toSeconds(m_now.get() - m_start);
        painter.save();
        painter.translate(centre);
        painter.rotate(std::fmod(turns, 1.0) * 360);
        painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(QRectF(-5, -5, 10, 10), 0, 270 * 16);
        painter.restore();
    }
    bool tick(Instant now) override {
        m_now.set(now);
        return std::exchange(m_wanted, false); // stops when no card drew it last frame
    }

private:
    AnimationClock& m_clock;
    Instant m_start = m_clock.now();
    Observable<Instant> m_now;
    bool m_wanted = false;
};

QString AccessStep::cardName(Kind kind) {
    switch (kind) {
    case Kind::accessibility:
        // What the desktop lets the app take: the keys, once no other program holds them.
        return QStringLiteral("Media keys");
    case Kind::calendar:
        return QStringLiteral("Calendars");
    case Kind::bluetooth:
        return QStringLiteral("Bluetooth");
    case Kind::visualizer:
        return QStringLiteral("System audio");
    }
    return {};
}

QString AccessStep::explanation(Kind kind, Status status) {
    if (status == Status::unavailable)
        return QStringLiteral("No Bluetooth adapter here, so there is nothing to allow");
    if (status == Status::unreachable)
        return QStringLiteral("Allowed, but the calendar server can't be reached now");
    if (status == Status::denied) {
        if (kind == Kind::calendar) return QStringLiteral("Calendar access is off");
        if (kind == Kind::bluetooth)
            return QStringLiteral("Not allowed. Turn on Velmora under Bluetooth");
    }
    switch (kind) {
    case Kind::accessibility:
        return QStringLiteral("For volume and brightness, once no other app holds them");
    case Kind::calendar:
        return QStringLiteral("To show your day and count down to calls");
    case Kind::bluetooth:
        return QStringLiteral("To show your Bluetooth headphones' battery as they connect");
    case Kind::visualizer:
        return QStringLiteral("Bars that move with the music, from the sound server");
    }
    return {};
}

QString AccessStep::paneName(Kind kind) {
    if (kind == Kind::accessibility) return QStringLiteral("Accessibility");
    return kind == Kind::visualizer ? QString() : cardName(kind);
}

QString AccessStep::tileSymbol(Kind kind) {
    switch (kind) {
    case Kind::accessibility:
        return QStringLiteral("accessibility");
    case Kind::calendar:
        return QStringLiteral("calendar");
    case Kind::bluetooth:
        return QStringLiteral("headphones");
    case Kind::visualizer:
        return QStringLiteral("waveform");
    }
    return {};
}

QColor AccessStep::tileColor(Kind kind) {
    switch (kind) {
    case Kind::accessibility:
        return QColor::fromRgbF(0.0f, 0.48f, 1.0f);
    case Kind::calendar:
        return SystemColors::red();
    case Kind::bluetooth:
        return QColor::fromRgbF(0.35f, 0.34f, 0.84f);
    case Kind::visualizer:
        return QColor::fromRgbF(1.0f, 0.18f, 0.33f);
    }
    return Qt::gray;
}

QString AccessStep::summary(int missing, int awaited) {
    if (missing <= 0 && awaited > 0)
        return QStringLiteral("Everything is allowed. Your day shows once the calendar server "
                              "answers.");
    if (missing <= 0) return QStringLiteral("Everything your features need is allowed.");
    return QString::number(missing) + QStringLiteral(" still to allow. Skip, and ") +
           (missing == 1 ? QStringLiteral("that feature stays")
                         : QStringLiteral("those features stay")) +
           QStringLiteral(" off until you do.");
}

std::optional<QString> AccessStep::actionLabel(Kind kind, Status status, bool canOpenSettings) {
    switch (status) {
    case Status::notAsked:
        return kind == Kind::visualizer ? QStringLiteral("Turn On") : QStringLiteral("Allow");
    case Status::denied:
        if (canOpenSettings && SetupAccess::settingsURL(kind))
            return QStringLiteral("Open Settings");
        // No pane to send the user to: asking is the consent here.
        if (kind == Kind::calendar) return QStringLiteral("Allow");
        return std::nullopt;
    case Status::unreachable:
        // The server may be back: asking reaches for it again.
        return QStringLiteral("Try Again");
    case Status::allowed:
    case Status::asking:
    case Status::unavailable:
        return std::nullopt;
    }
    return std::nullopt;
}

AccessStep::AccessStep(SetupModel& model, const SetupViewServices& services, bool canOpenSettings,
                       QGraphicsItem* parent)
    : SetupStep(parent)
    , m_model(model)
    , m_services(services)
    , m_canOpenSettings(canOpenSettings)
    , m_guideShown(0, services.animations)
    , m_title(new StepHeader(QString(), QString(), this, services.animations))
    , m_spinner(std::make_unique<Spinner>(services.animations)) {
    poll();
}

AccessStep::~AccessStep() = default;

// The first reading at once, then one every half second while the step exists.
void AccessStep::poll() {
    m_model.access().refresh();
    m_poll = m_services.scheduler.after(seconds(pollInterval), [this] { poll(); });
}

AccessStep::Status AccessStep::shownStatus(Kind kind) const {
    const Status status = m_model.access().status(kind, m_model.settings());
    // The calendar controller holds its checking a moment, also for a server that answers
    // at once: the card shows that it asks before it shows the answer.
    if (kind == Kind::calendar && status != Status::allowed && m_model.calendar().isChecking())
        return Status::asking;
    return status;
}

bool AccessStep::showsGuide() const {
    const auto kind = guiding();
    return kind && m_model.access().status(*kind, m_model.settings()) != Status::allowed;
}

SetupButton* AccessStep::cardButton(Kind kind) const {
    for (const auto& card : m_cards)
        if (card->kind == kind && card->button && card->acts) return card->button;
    return nullptr;
}

void AccessStep::ask(Kind kind) {
    if (kind == Kind::accessibility && !m_canOpenSettings) {
        // Nothing to prompt and no pane to open here: read again whether the keys are free.
        m_model.access().refresh();
        return;
    }
    m_model.access().ask(kind, m_model.settings(), m_model.calendar());
    // What asking changed is not observed: the cards are drawn again now to show it, and
    // a screen reader is told.
    prepareGeometryChange();
    invalidateLayout();
    update();
    for (const auto& card : m_cards)
        AccessibleItem::of(card->area)->announceChanges();
    // Asking for Accessibility also opens its pane, so the guide shows at once; there is no
    // guide where no pane opens.
    if (kind == Kind::accessibility && m_canOpenSettings) m_guiding.set(kind);
}

void AccessStep::openSettings(Kind kind) {
    const auto url = SetupAccess::settingsURL(kind);
    if (!url) return;
    (void)m_services.urlOpener.open(*url);
    m_guiding.set(kind);
}

// The cards follow the needed kinds; each card's button its status.
void AccessStep::syncCards() {
    const auto kinds = m_model.access().kinds(m_model.settings());
    std::vector<std::unique_ptr<Card>> kept;
    for (Kind kind : kinds) {
        auto found = std::find_if(m_cards.begin(), m_cards.end(),
                                  [kind](const auto& c) { return c && c->kind == kind; });
        if (found != m_cards.end()) {
            kept.push_back(std::move(*found));
        } else {
            auto card = std::make_unique<Card>(kind, m_services.animations);
            card->area = new AccessibleArea(this);
            AccessibleItem::declare(card->area, QAccessible::Grouping)
                .name(cardName(kind))
                .value([this, kind] { return statusWords(kind, shownStatus(kind)); })
                .description([this, kind] {
                    const QString words = explanation(kind, shownStatus(kind));
                    return kind == Kind::visualizer ? QStringLiteral("Optional. ") + words : words;
                });
            kept.push_back(std::move(card));
        }
    }
    // A card's buttons (the current one and the one leaving) go with its area.
    for (auto& left : m_cards)
        if (left) delete left->area;
    m_cards = std::move(kept);
}

double AccessStep::place(double width) {
    const bool guide = showsGuide();
    const auto& settings = m_model.settings();
    SetupAccess& access = m_model.access();
    const int missing = int(access.missingKinds(settings).size());
    const int awaited = int(access.awaitedKinds(settings).size());
    withoutObservationTracking([&] {
        syncCards();
        // The guide and the cards take each other's place with a fade; the first layout
        // shows what it finds.
        const double target = guide ? 1 : 0;
        if (!m_placed)
            m_guideShown.set(target);
        else if (target != m_guideShown.target())
            m_guideShown.set(target, Animation::easeInOut(0.25));
        m_placed = true;
    });
    const double shown = std::clamp(m_guideShown.value(), 0.0, 1.0);
    const double cards = 1 - shown;
    m_title->setWidth(width);
    if (guide)
        m_title->setTexts(
            QStringLiteral("Switch on Velmora"),
            QStringLiteral("Your desktop only allows this in its settings. They're open now."));
    else
        m_title->setTexts(QStringLiteral("Give Velmora access"), summary(missing, awaited));
    const double top = m_title->height() + 10;
    double y = top;

    if (guide) {
        const Kind kind = *guiding();
        if (!m_guide || m_guide->pane() != paneName(kind)) {
            withoutObservationTracking([&] {
                delete m_guide;
                m_guide = new SettingsGuide(
                    paneName(kind),
                    [this, kind] {
                        if (const auto url = SetupAccess::settingsURL(kind))
                            (void)m_services.urlOpener.open(*url);
                    },
                    [this] { m_guiding.set(std::nullopt); }, m_services.accessibility,
                    m_services.clock, m_services.animations, this);
            });
        }
    }
    if (m_guide) {
        m_guide->setWidth(width);
        m_guide->setPos(0, top);
        m_guide->setOpacity(shown);
        m_guide->setVisible(shown > 0);
        m_guide->setEnabled(guide);
    }

    for (const auto& card : m_cards) {
        card->rect = QRectF(0, y, width, cardHeight);
        card->area->setRect(card->rect);
        // Once the guide has taken the cards' place, they are gone for the reader too.
        card->area->setVisible(cards > 0);
        const Status status = shownStatus(card->kind);
        if (card->shown != status) {
            // A change of status eases in and out over 0.25 s; the first shows as it is.
            const double target = status == Status::allowed ? 1 : 0;
            withoutObservationTracking([&] {
                if (card->shown) {
                    card->allowed.set(target, Animation::easeInOut(0.25));
                    card->previous = card->shown;
                    card->change.set(0);
                    card->change.set(1, Animation::easeInOut(0.25));
                    // The old status's button leaves; the new one's comes in its own. A
                    // button that left in an earlier change stays gone.
                    if (card->acts) {
                        std::swap(card->button, card->leaving);
                        // The reader only meets the button of the status now.
                        AccessibleItem::setLeaving(card->leaving);
                        AccessibleItem::setLeaving(card->button, false);
                    } else if (card->leaving) {
                        card->leaving->setVisible(false);
                        delete std::exchange(card->leaving, nullptr);
                    }
                } else {
                    card->allowed.set(target);
                }
            });
            card->shown = status;
        }
        const double change = std::clamp(card->change.value(), 0.0, 1.0);
        const auto label = actionLabel(card->kind, status, m_canOpenSettings);
        card->acts = label.has_value();
        if (label) {
            const bool prominent = status == Status::notAsked && card->kind != Kind::visualizer;
            const auto style =
                prominent ? SetupButton::Style::accessProminent : SetupButton::Style::accessPlain;
            const Kind kind = card->kind;
            std::function<void()> action;
            if (status == Status::denied && *label == QStringLiteral("Open Settings"))
                action = [this, kind] { openSettings(kind); };
            else
                action = [this, kind] { ask(kind); };
            withoutObservationTracking([&] {
                // At the area's origin, which is the step's.
                if (!card->button)
                    card->button = new SetupButton(*label, style, action, card->area);
                card->button->setLabel(*label);
                card->button->setStyle(style);
                card->button->setAction(action);
            });
            const QSizeF size = SetupButton::sizeFor(style, *label);
            card->button->setPos(width - 8 - size.width(), y + (cardHeight - size.height()) / 2);
            card->button->setVisible(cards > 0);
            card->button->setEnabled(!guide);
            card->button->setOpacity(fadingIn(change) * cards);
        } else if (card->button) {
            card->button->setVisible(false);
        }
        if (card->leaving) {
            card->leaving->setVisible(change < 1 && cards > 0);
            card->leaving->setEnabled(false);
            card->leaving->setOpacity(fadingOut(change) * cards);
        }
        y += cardHeight + cardSpacing;
    }
    const double cardsHeight = m_cards.empty() ? 0 : y - cardSpacing - top;
    const double guideHeight = m_guide ? m_guide->height() : 0;
    // The step grows or shrinks between the two as they cross.
    return top + cardsHeight + (guideHeight - cardsHeight) * shown;
}

void AccessStep::draw(QPainter& painter) {
    const double cards = 1 - std::clamp(m_guideShown.value(), 0.0, 1.0);
    if (cards <= 0) return;
    painter.setOpacity(cards);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& card : m_cards) {
        const Status status = shownStatus(card->kind);
        const double allowed = std::clamp(card->allowed.value(), 0.0, 1.0);
        const double change = std::clamp(card->change.value(), 0.0, 1.0);
        // What the status before showed, while it fades out.
        const Status* before =
            change < 1 && card->previous && *card->previous != status ? &*card->previous : nullptr;
        QPainterPath back;
        back.addRoundedRect(card->rect, 14, 14);
        painter.fillPath(back, SystemColors::white(0.1 - 0.05 * allowed));
        QPainterPath border;
        border.addRoundedRect(card->rect.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
        painter.strokePath(
            border, QPen(mixOklab(SystemColors::white(0.08),
                                  SystemColors::withOpacity(SystemColors::green(), 0.35), allowed),
                         1));
        // The tile.
        const QRectF tile(card->rect.left() + 9, card->rect.center().y() - 16, 32, 32);
        QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
        const QColor base = tileColor(card->kind);
        fill.setColorAt(0, base.lighter(118));
        fill.setColorAt(1, base);
        QPainterPath tileShape;
        tileShape.addRoundedRect(tile, 8, 8);
        painter.fillPath(tileShape, fill);
        Symbols::shared().draw(painter, tileSymbol(card->kind), tile.center(),
                               SymbolStyle(15, QFont::DemiBold, Qt::white));
        // The name (with the Optional badge for system audio) over the explanation.
        const double left = tile.right() + 11;
        const TextStyle name{13.5, QFont::DemiBold};
        const double cy = card->rect.center().y();
        drawTextLine(painter, name, Qt::white, left, cy - 8, cardName(card->kind));
        if (card->kind == Kind::visualizer) {
            const TextStyle badge{9.5, QFont::DemiBold};
            const QString text = QStringLiteral("Optional");
            const QRectF pill(left + name.width(cardName(card->kind)) + 6, cy - 8 - 7,
                              badge.width(text) + 10, 14);
            QPainterPath capsule;
            capsule.addRoundedRect(pill, 7, 7);
            painter.fillPath(capsule, SystemColors::white(0.12));
            drawTextLine(painter, badge, SystemColors::white(0.6), pill.left() + 5,
                         pill.center().y(), text);
        }
        const double trailingWidth =
            card->button && card->button->isVisible() ? card->button->size().width() : 90;
        const double room = card->rect.right() - 8 - trailingWidth - 11 - left;
        // The explanation of a status; a change cross-fades the old one into the new.
        const auto explain = [&](Status shownStatus, double opacity) {
            if (opacity <= 0) return;
            TextStyle style{11.5, QFont::Normal};
            const QString words = explanation(card->kind, shownStatus);
            if (style.width(words) > room)
                style.size *= std::max(0.85, room / std::max(1.0, style.width(words)));
            const QColor colour =
                warns(shownStatus) ? SystemColors::orange() : SystemColors::white(0.6);
            painter.save();
            painter.setOpacity(painter.opacity() * opacity);
            drawTextLine(painter, style, colour, left, cy + 8, elidedText(style, words, room));
            painter.restore();
        };
        const bool explanationChanged =
            before && (explanation(card->kind, *before) != explanation(card->kind, status) ||
                       warns(*before) != warns(status));
        if (explanationChanged) explain(*before, fadingOut(change));
        explain(status, explanationChanged ? fadingIn(change) : 1);
        // What stands at the right without a button.
        const double right = card->rect.right() - 8;
        if (allowed > 0) {
            // The label fades in while growing from 0.8 of its size about its centre, and
            // leaves the reverse way.
            const TextStyle label{12.5, QFont::DemiBold};
            const QString text =
                card->kind == Kind::visualizer ? QStringLiteral("On") : QStringLiteral("Allowed");
            const double textLeft = right - label.width(text);
            const QPointF centre((textLeft - 4 - 13 + right) / 2, cy);
            const double scale = 0.8 + 0.2 * allowed;
            // After what stood there before has gone, or gone before what comes.
            const double turn = !before                      ? 1
                                : status == Status::allowed ? fadingIn(change)
                                                            : fadingOut(change);
            painter.save();
            painter.setOpacity(painter.opacity() * allowed * turn);
            painter.translate(centre);
            painter.scale(scale, scale);
            painter.translate(-centre);
            drawTextLine(painter, label, SystemColors::green(), textLeft, cy, text);
            Symbols::shared().draw(painter, QStringLiteral("checkmark.circle.fill"),
                                   QPointF(textLeft - 4 - 6.5, cy),
                                   SymbolStyle(12.5, QFont::DemiBold, SystemColors::green()));
            painter.restore();
        }
        // Waiting for the answer: in with the change to asking, out with the next one.
        const double asking = status == Status::asking
                                  ? (before ? fadingIn(change) : 1)
                              : before && *before == Status::asking ? fadingOut(change)
                                                                    : 0;
        if (asking > 0) {
            const TextStyle label{11.5, QFont::Medium};
            const QString text = QStringLiteral("Checking…");
            const double textLeft = right - label.width(text);
            painter.save();
            painter.setOpacity(painter.opacity() * asking);
            drawTextLine(painter, label, SystemColors::white(0.7), textLeft, cy, text);
            m_spinner->draw(painter, QPointF(textLeft - 6 - 5, cy)); // one turn a second
            painter.restore();
        }
    }
}

} // namespace velmora
