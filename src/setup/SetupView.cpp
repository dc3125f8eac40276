#include "setup/SetupView.h"

#include "core/AppSettings.h"
#include "core/RawEnum.h"
#include "core/Untracked.h"
#include "platform/Accessibility.h"
#include "notch/SetupAccess.h"
#include "setup/SetupAccessStep.h"
#include "ui/AccessibleItem.h"
#include "ui/SystemColors.h"
#include "ui/TransitionHost.h"

#include <QGraphicsScene>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora {

namespace {

using Step = SetupModel::Step;
using Style = SetupButton::Style;

constexpr int stepCount = 12;

} // namespace

SetupFooter SetupFooter::at(Step step, bool anyAgentConnected, bool accessMissing) {
    SetupFooter f;
    f.leading =
        step == Step::welcome
            ? FooterButton{QStringLiteral("Set Up Later"), Style::quiet, FooterAction::setUpLater}
            : FooterButton{QStringLiteral("Back"), Style::quiet, FooterAction::back};
    const FooterButton next{QStringLiteral("Continue"), Style::primary, FooterAction::next};
    switch (step) {
    case Step::welcome:
        f.primary = {{QStringLiteral("Get Started"), Style::primary, FooterAction::next}};
        break;
    case Step::name:
    case Step::look:
    case Step::keys:
        f.primary = {next};
        break;
    case Step::calendar:
    case Step::timer:
    case Step::shelf:
    case Step::lyrics:
    case Step::status:
        f.primary = {{QStringLiteral("Not Now"), Style::secondary, FooterAction::chooseOff},
                     {QStringLiteral("Turn On"), Style::primary, FooterAction::chooseOn}};
        break;
    case Step::agents:
        f.primary = {anyAgentConnected ? next
                                       : FooterButton{QStringLiteral("Skip"), Style::secondary,
                                                      FooterAction::next}};
        break;
    case Step::access:
        f.primary = {accessMissing ? FooterButton{QStringLiteral("Skip for Now"), Style::secondary,
                                                  FooterAction::next}
                                   : next};
        break;
    case Step::done:
        f.primary = {{QStringLiteral("Done"), Style::primary, FooterAction::finish}};
        break;
    }
    return f;
}

QSizeF SetupView::stepSize(Step step) {
    return SetupModel::columnSize(step);
}

Transition SetupView::pageTransition(bool goingBack, bool reduceMotion) {
    if (reduceMotion) return Transition::opacity();
    const double shift = goingBack ? -24 : 24;
    return Transition::asymmetric(
        Transition::offset(QPointF(shift, 0)).combined(Transition::blurReplace()),
        Transition::offset(QPointF(-shift, 0)).combined(Transition::blurReplace()));
}

Animation SetupView::stepAnimation(bool reduceMotion) {
    return reduceMotion ? Animation::easeInOut(0.2) : Animation::spring(0.42, 0.9);
}

QString SetupView::dotsAccessibilityLabel(Step step) {
    return QStringLiteral("Step %1 of %2").arg(int(step) + 1).arg(stepCount);
}

SetupView::SetupView(std::shared_ptr<SetupModel> model, const SetupViewServices& services,
                     bool canOpenSettings, QGraphicsItem* parent)
    : ObservedItem(parent)
    , m_model(std::move(model))
    , m_services(services)
    , m_canOpenSettings(canOpenSettings)
    , m_size(m_model->columnSize(canOpenSettings), services.animations)
    , m_dot(double(int(m_model->step())), services.animations)
    , m_dotsArea(new AccessibleArea(this))
    , m_pages(new TransitionHost(this, services.animations))
    , m_leading(new SetupButton(QString(), Style::quiet, {}, this))
    , m_other(new SetupButton(QString(), Style::secondary, {}, this))
    , m_default(new SetupButton(QString(), Style::primary, {}, this)) {
    setFlag(ItemClipsChildrenToShape, false);
    // It takes the keys that no control takes: Tab and Shift+Tab.
    setFlag(ItemIsFocusable);
    // The dots are one element that tells the step.
    AccessibleItem::declare(m_dotsArea, QAccessible::StaticText)
        .name([this] { return dotsAccessibilityLabel(m_model->step()); });
    // The step's change moves the column's size, the page and the dots together; on the
    // access step the size follows the cards the settings ask for too.
    followWhileAlive(this, [this] {
        const QSizeF size = m_model->columnSize(m_canOpenSettings);
        const bool reduce = m_services.accessibility.reduceMotion();
        withoutObservationTracking([&] { m_size.set(size, stepAnimation(reduce)); });
    });
    followWhileAlive(this, [this] {
        const Step step = m_model->step();
        const bool back = m_model->isGoingBack();
        const bool reduce = m_services.accessibility.reduceMotion();
        withoutObservationTracking([&] {
            const Animation animation = stepAnimation(reduce);
            m_dot.set(double(int(step)),
                      reduce ? Animation::easeInOut(0.2) : Animation::spring(0.36, 0.82));
            keepKeyboard();
            m_pages->show(
                toRaw(step), [&] { return makePage(step); }, pageTransition(back, reduce),
                animation);
        });
    });
}

SetupView::~SetupView() = default;

QGraphicsItem* SetupView::makePage(Step step) {
    SetupModel& model = *m_model;
    const SetupViewServices& s = m_services;
    SetupStep* page = nullptr;
    switch (step) {
    case Step::welcome:
        page = new WelcomeStep(s);
        break;
    case Step::name:
        page = new NameStep(model, s);
        break;
    case Step::look:
        page = new LookStep(model.settings(), s);
        break;
    case Step::calendar:
    case Step::timer:
    case Step::shelf:
    case Step::lyrics:
    case Step::status:
        page = new FeatureStep(step, model.settings(), s);
        break;
    case Step::keys:
        page = new KeysStep(model.settings(), s);
        break;
    case Step::agents:
        page = new AgentsStep(model, s);
        break;
    case Step::access:
        page = new AccessStep(model, s, m_canOpenSettings);
        break;
    case Step::done:
        page = new DoneStep(model, s);
        break;
    }
    page->setWidth(SetupModel::columnSize(step).width());
    return page;
}

QGraphicsItem* SetupView::page() const {
    return m_pages->current();
}

namespace {

// A control the keyboard can reach now: focusable, shown, enabled (a card's old button
// fading out is disabled).
bool reachable(const QGraphicsItem& item) {
    if (!(item.flags() & QGraphicsItem::ItemIsFocusable) || !item.isVisible() ||
        !item.isEnabled() || item.effectiveOpacity() <= 0.001)
        return false;
    const auto* button = dynamic_cast<const SetupButton*>(&item);
    return !button || button->isEnabled();
}

void collectControls(QGraphicsItem& item, std::vector<QGraphicsItem*>& out) {
    for (QGraphicsItem* child : item.childItems()) {
        if (!child->isVisible()) continue;
        if (reachable(*child))
            out.push_back(child);
        else
            collectControls(*child, out);
    }
}

} // namespace

std::vector<QGraphicsItem*> SetupView::keyboardControls() const {
    std::vector<QGraphicsItem*> controls;
    if (reachable(*m_default)) controls.push_back(m_default);
    if (QGraphicsItem* current = page()) collectControls(*current, controls);
    for (SetupButton* button : {m_other, m_leading})
        if (reachable(*button)) controls.push_back(button);
    return controls;
}

HeldKeys::Key& HeldKeys::key(const QKeyEvent& event) {
    // The key on the keyboard: Return and keypad Enter are two keys.
    const quint32 id = event.nativeScanCode() ? event.nativeScanCode() : quint32(event.key());
    auto at = std::find_if(m_keys.begin(), m_keys.end(), [id](const Key& k) { return k.id == id; });
    if (at != m_keys.end()) return *at;
    return m_keys.emplace_back(Key{id});
}

bool HeldKeys::press(const QKeyEvent& event) {
    Key& k = key(event);
    const bool repeat = event.isAutoRepeat() || k.down ||
                        (k.releasedAt != 0 && event.timestamp() == k.releasedAt);
    k.down = true;
    return !repeat;
}

void HeldKeys::release(const QKeyEvent& event) {
    // A release Qt knows to be a repeat's leaves the key down.
    if (event.isAutoRepeat()) return;
    Key& k = key(event);
    k.down = false;
    k.releasedAt = event.timestamp();
}

bool SetupView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != scene()) return false;
    switch (event->type()) {
    case QEvent::WindowDeactivate:
    case QEvent::FocusOut:
        m_held.clear();
        return false;
    case QEvent::KeyRelease:
        m_held.release(*static_cast<QKeyEvent*>(event));
        return false;
    case QEvent::KeyPress:
        break;
    default:
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const bool first = m_held.press(*key);
    QGraphicsItem* focused = scene()->focusItem();
    if (!focused || !isVisible() || (focused != this && !isAncestorOf(focused))) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    auto* control = dynamic_cast<SetupControl*>(focused);
    // A held Space presses the focused control once (text fields take its repeats).
    if (key->key() == Qt::Key_Space) return control && !first;
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // A held key presses once: it does not run through the steps.
    if (!first) return true;
    // The button the keyboard brought its ring to takes Return, as a focused button does
    // on the desktop; otherwise the step's default. A click's focus shows no ring: the
    // white default is then the one Return is seen to press.
    auto* button = dynamic_cast<SetupButton*>(control);
    if (button && button->showsFocusRing() && button->isVisible() && button->isEnabled())
        button->click();
    else if (m_default->isVisible())
        m_default->click();
    return true;
}

bool SetupView::sceneEvent(QEvent* event) {
    // Qt's items pass Tab to the scene's own focus chain, which holds widgets only: the
    // setup moves the focus itself, for its controls and for the ones inside them.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return ObservedItem::sceneEvent(event);
}

void SetupView::keyPressEvent(QKeyEvent* event) {
    const bool back = event->key() == Qt::Key_Backtab ||
                      (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier));
    if ((event->key() != Qt::Key_Tab && !back) ||
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        event->ignore();
        return;
    }
    event->accept();
    const std::vector<QGraphicsItem*> controls = keyboardControls();
    if (controls.empty()) return;
    QGraphicsItem* focused = scene() ? scene()->focusItem() : nullptr;
    // The control holding the focus, or the one whose part has it (a picker's tile).
    auto at = std::find_if(controls.begin(), controls.end(), [focused](QGraphicsItem* control) {
        return focused && (control == focused || control->isAncestorOf(focused));
    });
    const int count = int(controls.size());
    int next;
    if (at == controls.end())
        next = back ? count - 1 : 0;
    else
        next = (int(at - controls.begin()) + (back ? count - 1 : 1)) % count;
    controls[size_t(next)]->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

QVariant SetupView::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Return is seen in the scene before the focused control gets it.
    if (change == ItemSceneChange && scene()) scene()->removeEventFilter(this);
    if (change == ItemSceneHasChanged && scene()) scene()->installEventFilter(this);
    // In a scene, the setup holds the keyboard until a control takes it, and takes it back
    // when the control goes (hidden with a footer button it does not need, or deleted with
    // its page), so that Tab keeps working.
    if (change == ItemSceneHasChanged && scene()) {
        if (!scene()->focusItem()) setFocus(Qt::OtherFocusReason);
        disconnect(m_focusWatch);
        m_focusWatch = connect(
            scene(), &QGraphicsScene::focusItemChanged, this,
                [this](QGraphicsItem* now, QGraphicsItem*, Qt::FocusReason reason) {
                    if (now || reason == Qt::ActiveWindowFocusReason) return;
                    // A click on nothing that takes the focus (the empty part around the
                    // step): the setup keeps the keyboard at once. The keys typed right
                    // after the click may come in the same batch of window events, before
                    // any later turn of the loop, and found no item to take them.
                    if (reason == Qt::MouseFocusReason) {
                        if (isVisible()) setFocus(Qt::OtherFocusReason);
                        return;
                    }
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            if (scene() && !scene()->focusItem() && isVisible())
                                setFocus(Qt::OtherFocusReason);
                        },
                        Qt::QueuedConnection);
                });
    }
    return ObservedItem::itemChange(change, value);
}

void SetupView::keepKeyboard() {
    if (!scene()) return;
    QGraphicsItem* focused = scene()->focusItem();
    if (!focused || focused == this) return;
    const std::vector<SetupButton*> footer = footerButtons();
    if (std::find(footer.begin(), footer.end(), focused) != footer.end()) return;
    if (isAncestorOf(focused)) setFocus(Qt::OtherFocusReason);
}

std::vector<SetupButton*> SetupView::footerButtons() const {
    std::vector<SetupButton*> list{m_leading};
    for (SetupButton* b : {m_other, m_default})
        if (b->isVisible()) list.push_back(b);
    return list;
}

SetupButton* SetupView::footerButton(const QString& label) const {
    for (SetupButton* b : footerButtons())
        if (b->label() == label) return b;
    return nullptr;
}

void SetupView::run(FooterAction action) {
    SetupModel& model = *m_model;
    switch (action) {
    case FooterAction::next:
        model.next();
        break;
    case FooterAction::back:
        model.back();
        break;
    case FooterAction::chooseOff:
        model.choose(false);
        break;
    case FooterAction::chooseOn:
        model.choose(true);
        break;
    case FooterAction::finish:
        model.finish();
        break;
    case FooterAction::setUpLater:
        // Ends the setup without touching the login item.
        model.end();
        break;
    }
}

// Centred, unless a button would come within `dotsClearance` of the row: then centred in
// the room between the leading button and the primary area.
QRectF SetupView::dotsRect() const {
    const double width = (stepCount - 1) * (4 + dotSpacing) + 12;
    const QSizeF s = size();
    double left = (s.width() - width) / 2;
    const double lowest = m_leadingRight + dotsClearance;
    const double highest = m_primaryLeft - dotsClearance - width;
    if (left < lowest || left > highest)
        left = std::max(lowest, (m_leadingRight + m_primaryLeft - width) / 2);
    return QRectF(left, s.height() - footerHeight / 2 - 2, width, 4);
}

QRectF SetupView::layout() {
    SetupModel& model = *m_model;
    const QSizeF s = size();
    const Step step = model.step();
    const bool connected = !model.connectedAgents().empty();
    const bool missing =
        step == Step::access && !model.access().missingKinds(model.settings()).empty();
    const SetupFooter footer = SetupFooter::at(step, connected, missing);
    const double footerTop = s.height() - footerHeight;
    m_dotsArea->setRect(dotsRect());
    withoutObservationTracking([&] {
        auto apply = [this](SetupButton* button, const FooterButton& b) {
            button->setLabel(b.label);
            button->setStyle(b.style);
            button->setAction([this, action = b.action] { run(action); });
            button->setVisible(true);
        };
        apply(m_leading, footer.leading);
        apply(m_default, footer.defaultButton());
        if (footer.primary.size() > 1)
            apply(m_other, footer.primary.front());
        else
            m_other->setVisible(false);
    });
    const QSizeF leading = SetupButton::sizeFor(footer.leading.style, footer.leading.label);
    m_leading->setPos(0, footerTop + (footerHeight - leading.height()) / 2);
    m_leadingRight = leading.width();
    double right = s.width();
    for (std::size_t i = footer.primary.size(); i-- > 0;) {
        const QSizeF b = SetupButton::sizeFor(footer.primary[i].style, footer.primary[i].label);
        right -= b.width();
        SetupButton* button = i + 1 == footer.primary.size() ? m_default : m_other;
        button->setPos(right, footerTop + (footerHeight - b.height()) / 2);
        m_primaryLeft = right;
        right -= 8;
    }
    return QRectF(QPointF(), s);
}

void SetupView::draw(QPainter& painter) {
    const double at = m_dot.value();
    const QRectF row = dotsRect();
    painter.setRenderHint(QPainter::Antialiasing);
    // Slots widen from 4 to 12 as the current dot passes over them; the bright capsule
    // slides between the slots' centres, and a dot brightens or dims as it passes.
    std::array<double, stepCount> centres{};
    double x = row.left();
    for (int i = 0; i < stepCount; ++i) {
        const double width = 4 + 8 * std::max(0.0, 1 - std::abs(i - at));
        centres[std::size_t(i)] = x + width / 2;
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(x + width / 2 - 2, row.top(), 4, 4), 2, 2);
        const double passed = std::clamp(at - i, 0.0, 1.0);
        // Dim (0.22) up to the current step, brighter (0.55) once it is behind.
        const double opacity = dotOpacity(i, i) * (1 - passed) + dotOpacity(i, i + 1) * passed;
        painter.fillPath(capsule, SystemColors::white(opacity));
        x += width + dotSpacing;
    }
    const int from = std::clamp(int(std::floor(at)), 0, stepCount - 1);
    const int to = std::min(from + 1, stepCount - 1);
    const double centre = centres[std::size_t(from)] +
                          (centres[std::size_t(to)] - centres[std::size_t(from)]) * (at - from);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(centre - 6, row.top(), 12, 4), 2, 2);
    painter.fillPath(capsule, Qt::white);
}

} // namespace velmora
