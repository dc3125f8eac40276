/*
 * Lays out and paints the pages of the setup, from the handwritten greeting to the closing tips.
 * SetupStep::layout() asks a page's place() for its height; place() moves the child items and
 * stores the rectangles and offsets that draw() then paints at, so the two must agree on sizes,
 * styles and gaps. Words painted in draw() are no items of their own, so AccessibleArea children
 * carry them to a screen reader. Settings, the model and animated values are read while laying out
 * and painting, so that a change to them shows on the page; code that must not add such a
 * dependency runs in withoutObservationTracking().
 */
#include "setup/SetupSteps.h"

#include "agents/AgentIcon.h"
#include "core/AppSettings.h"
#include "core/Untracked.h"
#include "notchkit/Brand.h"
#include "notchkit/GreetingView.h"
#include "notchkit/NotchShape.h"
#include "platform/Accessibility.h"
#include "platform/TrayHost.h"
#include "settings/previews/HUDPlacementChoices.h"
#include "settings/previews/PreviewTile.h"
#include "setup/SetupDemos.h"
#include "ui/AccessibleItem.h"
#include "ui/PathTrim.h"
#include "ui/Symbols.h"
#include "ui/SystemColors.h"

#include <QGuiApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>

namespace velmora {

namespace {

// `centreY` is the middle of the line, not its baseline. The text is not clipped: a line of 340 in
// a width of 300 starts at -20 and overhangs both sides equally.
void centredLine(QPainter& painter, const TextStyle& style, const QColor& color, double width,
                 double centreY, const QString& text) {
    drawTextLine(painter, style, color, (width - style.width(text)) / 2, centreY, text);
}

// Centred, wrapped lines from `top`; returns the height used.
double centredLines(QPainter* painter, const TextStyle& style, const QColor& color, double width,
                    double top, const QString& text) {
    const double h = lineHeight(style);
    const QStringList lines = wrappedLines(style, text, width);
    if (painter)
        for (int i = 0; i < lines.size(); ++i)
            centredLine(*painter, style, color, width, top + h * i + h / 2, lines[i]);
    return h * lines.size();
}

} // namespace

// MARK: SetupStep

void SetupStep::setWidth(double width) {
    // The same width again is no change, so it announces no new geometry.
    if (width == m_width.peek()) return;
    // Qt needs this call before the bounding rectangle changes, or the scene's index keeps the old
    // one; it must stay ahead of the set().
    prepareGeometryChange();
    m_width.set(width);
}

// The height is not stored beforehand: place() works it out while it moves the children, so a
// layout is also what puts them in position.
QRectF SetupStep::layout() {
    const double w = width();
    return QRectF(0, 0, w, place(w));
}

// MARK: welcome

WelcomeStep::WelcomeStep(const SetupViewServices& services, QGraphicsItem* parent)
    : SetupStep(parent)
    , m_services(services)
    , m_written(0, services.animations)
    , m_showsText(0, services.animations)
    , m_header(new StepHeader(
          QStringLiteral("Welcome to Velmora"),
          QStringLiteral("Let's set up your notch, right here in it. It takes a minute."), this))
    , m_hello(new AccessibleArea(this)) {
    AccessibleItem::declare(m_hello, QAccessible::Graphic).name(QStringLiteral("hello"));
    m_hello->stackBefore(m_header); // read before the title under it
    // Both start as the page comes on screen; their delays are part of the animations.
    if (services.accessibility.reduceMotion()) {
        // With Reduce Motion the word stands complete from the start, and what remains is a plain
        // fade of the title.
        m_written.set(1);
        m_showsText.set(1, Animation::easeInOut(0.4));
    } else {
        // The writing runs from 0.5 s to 2.5 s and the title from 2.2 s to 2.7 s, so the title
        // starts to appear during the last 0.3 s of the stroke. Changing one delay or length means
        // checking the other.
        m_written.set(1, Animation::easeInOut(2.0).delay(0.5));
        m_showsText.set(1, Animation::easeOut(0.5).delay(2.2));
    }
}

// The rectangle given to the screen reader is the one draw() strokes the word in; change the two
// together.
double WelcomeStep::place(double width) {
    m_hello->setRect(QRectF((width - helloSize.width()) / 2, 4, helloSize.width(), helloSize.height()));
    m_header->setWidth(width);
    const double shown = textShown();
    m_header->setOpacity(shown);
    // The title rises 6 as it fades in: it sits 6 too low at 0, 3 at one half and in place at 1.
    m_header->setPos(0, 4 + helloSize.height() + 12 + 6 * (1 - shown));
    // The rise is left out of the height, so the page keeps its size while the title moves.
    return 4 + helloSize.height() + 12 + m_header->height();
}

void WelcomeStep::draw(QPainter& painter) {
    const QRectF rect((width() - helloSize.width()) / 2, 4, helloSize.width(), helloSize.height());
    // The path is cut at the written fraction, so the stroke lengthens from its start as the
    // animation runs.
    const QPainterPath hello = trimmedPath(HelloShape::path(rect), 0, written());
    QLinearGradient ink(rect.left(), 0, rect.right(), 0);
    const auto& colors = Brand::colors();
    // The colours are spread evenly from left to right: five of them would stand at 0, 0.25, 0.5,
    // 0.75 and 1. The division needs at least two colours.
    for (std::size_t i = 0; i < colors.size(); ++i)
        ink.setColorAt(double(i) / double(colors.size() - 1), colors[i]);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient spans the whole word's box, not the part written so far, so the ink already
    // laid down keeps its colour while the stroke goes on.
    painter.strokePath(hello, QPen(QBrush(ink), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// MARK: name

NameField::NameField(std::function<void(QString)> changed, std::function<void()> submit,
                     QGraphicsItem* parent)
    : QGraphicsTextItem(parent)
    , m_submit(std::move(submit)) {
    // A QGraphicsTextItem is not editable by default; this flag lets it take the keyboard and show
    // a caret.
    setTextInteractionFlags(Qt::TextEditorInteraction);
    // Tab moves on to the setup's next control; it types nothing.
    setTabChangesFocus(true);
    setDefaultTextColor(Qt::white);
    QFont font;
    font.setPixelSize(16);
    font.setWeight(QFont::Medium);
    setFont(font);
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    // Without wrapping, a long name stays on one line and the field keeps the height that
    // NameStep::place() centres it by.
    option.setWrapMode(QTextOption::NoWrap);
    document()->setDefaultTextOption(option);
    // Qt's default margin would add to the item's bounding rectangle and shift the text away from
    // the placeholder painted behind it.
    document()->setDocumentMargin(0);
    // contentsChanged also fires when the text is set from code, so `changed` must cope with calls
    // that no key press caused.
    QObject::connect(document(), &QTextDocument::contentsChanged, document(),
                     [this, changed = std::move(changed)] {
                         if (changed) changed(toPlainText());
                     });
}

// Centred alignment has an effect in a QTextDocument once a text width is set; without one the
// line would start at the left edge.
void NameField::setFieldWidth(double width) {
    setTextWidth(width);
}

void NameField::submit() {
    // An empty callback makes Return do nothing.
    if (m_submit) m_submit();
}

void NameField::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
    // Qt draws a dashed frame round a text item that is selected or has the focus. The flags are
    // cleared on a copy, as the option passed in is const; NameStep shows the focus through the
    // capsule's fill instead.
    QStyleOptionGraphicsItem plain(*option);
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QGraphicsTextItem::paint(painter, &plain, widget);
}

void NameField::keyPressEvent(QKeyEvent* event) {
    // Return and the keypad's Enter would otherwise start a new paragraph in the document. The
    // event is accepted before submit(), and nothing here touches the item after it, because
    // submitting moves the setup to its next page.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        submit();
        return;
    }
    QGraphicsTextItem::keyPressEvent(event);
}

void NameField::focusInEvent(QFocusEvent* event) {
    // The focus is kept in a value of its own because the capsule that brightens with it is
    // painted by NameStep::draw(), not by this item.
    m_focused.set(true);
    QGraphicsTextItem::focusInEvent(event);
}

void NameField::focusOutEvent(QFocusEvent* event) {
    m_focused.set(false);
    QGraphicsTextItem::focusOutEvent(event);
}

NameStep::NameStep(SetupModel& model, const SetupViewServices& services, QGraphicsItem* parent)
    : SetupStep(parent)
    , m_model(model)
    , m_header(new StepHeader(QStringLiteral("What's your name?"),
                              QStringLiteral("The notch says hello to you each time it starts."),
                              this))
    , m_field(new NameField([&model](QString name) { model.setName(std::move(name)); },
                            [&model] { model.next(); }, this))
    , m_note(new AccessibleArea(this)) {
    // Filling the field fires contentsChanged, so the model's own name comes straight back through
    // setName().
    m_field->setPlainText(model.name());
    // The field is named by its placeholder, as it has no label of its own.
    AccessibleItem::declare(m_field, QAccessible::EditableText)
        .name(QStringLiteral("Your name"))
        .value([&model] { return model.name(); });
    AccessibleItem::declare(m_note, QAccessible::StaticText)
        .name(QStringLiteral("It stays on this computer."));
    // The caret goes into the field a moment after the page comes on screen.
    m_focus = services.scheduler.after(seconds(focusDelay), [this] {
        m_field->setFocus(Qt::OtherFocusReason);
        // textCursor() returns a copy, so the moved cursor has to be set back. At the end of the
        // text, typing continues a name that is already filled in.
        QTextCursor cursor = m_field->textCursor();
        cursor.movePosition(QTextCursor::End);
        m_field->setTextCursor(cursor);
    });
}

double NameStep::place(double width) {
    m_header->setWidth(width);
    m_header->setPos(0, 0);
    double y = m_header->height() + 14;
    // The capsule is 36 high: 20 for the text and 8 above and below it. draw() reads this
    // rectangle, and the field is placed inside it.
    m_fieldRect = QRectF((width - fieldWidth) / 2, y, fieldWidth, 20 + 16);
    // The text is 24 narrower than the capsule and starts 12 in, which keeps it off the round ends
    // and centred on the same line as the placeholder.
    m_field->setFieldWidth(fieldWidth - 24);
    m_field->setPos(m_fieldRect.left() + 12,
                    m_fieldRect.center().y() - m_field->boundingRect().height() / 2);
    y = m_fieldRect.bottom() + 14;
    m_noteRect = QRectF(0, y, width, lineHeight({11, QFont::Normal}));
    m_note->setRect(m_noteRect);
    return m_noteRect.bottom();
}

void NameStep::draw(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A radius of half the height, 18 here, makes the ends full half circles.
    const double r = m_fieldRect.height() / 2;
    capsule.addRoundedRect(m_fieldRect, r, r);
    painter.fillPath(capsule, SystemColors::white(fieldFillOpacity(m_field->hasFieldFocus())));
    // The text item has no placeholder, so one is painted behind it in the field's own size and
    // weight. It shows by the model's name, which the field updates at each change of its text.
    if (m_model.name().isEmpty()) {
        const TextStyle placeholder{16, QFont::Medium};
        centredLine(painter, placeholder, SystemColors::white(0.35), width(),
                    m_fieldRect.center().y(), QStringLiteral("Your name"));
    }
    centredLine(painter, {11, QFont::Normal}, SystemColors::white(0.45), width(),
                m_noteRect.center().y(), QStringLiteral("It stays on this computer."));
}

// MARK: look

void paintDesignGlyph(QPainter& painter, NotchDesign design, const QRectF& rect) {
    // The glyph is centred both ways in `rect`: a box 40 high leaves 8 above it. save() and
    // restore() keep the antialiasing hint from reaching the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double cx = rect.center().x();
    // The glyph is 24 high, at the top of the picture's box.
    const double top = rect.top() + (rect.height() - 24) / 2;
    QPainterPath edge;
    edge.addRoundedRect(QRectF(cx - 48, top, 96, 1.5), 0.75, 0.75);
    painter.fillPath(edge, SystemColors::white(0.3));
    NotchShape shape;
    QSizeF frame;
    // Both shapes start at the same `top` as the edge line, so they appear to hang from it, and
    // both frames fit in the glyph's 24: the notch is 66 by 15, the island 60 by 20.
    if (design == NotchDesign::notch) {
        shape = {3, 6, 0, 0, 2.0 / 3.0, false, 0};
        frame = {66, 15};
    } else {
        shape = {0, 8, 8, 4, 0.5523, false, 0};
        frame = {60, 20};
    }
    painter.fillPath(shape.path(QRectF(cx - frame.width() / 2, top, frame.width(), frame.height())),
                     SystemColors::white(0.9));
    painter.restore();
}

LookStep::LookStep(AppSettings& settings, const SetupViewServices& services, QGraphicsItem* parent)
    : SetupStep(parent)
    , m_header(new StepHeader(QStringLiteral("Notch or Dynamic Island?"),
                              QStringLiteral("This notch changes as you choose."), this)) {
    // The cards keep these callbacks after the constructor has returned, so `design` is captured
    // by value. `settings` is held by reference and must outlive the cards. A card stores no
    // choice itself: it asks the settings whether it is the chosen one.
    auto card = [&](NotchDesign design, const char* title) {
        return new SetupChoice(
            QString::fromUtf8(title),
            [&settings, design] { return settings.notchDesign() == design; },
            [&settings, design] { settings.setNotchDesign(design); },
            [design](QPainter& p, const QRectF& r) { paintDesignGlyph(p, design, r); },
            services.animations, this);
    };
    m_cards = {card(NotchDesign::notch, "Notch"), card(NotchDesign::island, "Dynamic Island")};
    // No glass material on this desktop: the "Liquid Glass when open" switch is left out,
    // as on systems without it.
}

double LookStep::place(double width) {
    m_header->setWidth(width);
    double y = m_header->height() + 14;
    // Two columns with a gap of 12: a width of 440 gives cards of 214, the second starting at 226.
    const double cardWidth = (width - 12) / 2;
    for (SetupChoice* c : {m_cards.first, m_cards.second}) {
        c->setSize(QSizeF(cardWidth, c->height()));
    }
    m_cards.first->setPos(0, y);
    m_cards.second->setPos(cardWidth + 12, y);
    // The row's height is taken from the first card and stands for both.
    return y + m_cards.first->height();
}

// MARK: features

FeatureStep::Texts FeatureStep::texts(SetupModel::Step step) {
    using Step = SetupModel::Step;
    // A step without a case of its own falls to the battery texts. The constructor below switches
    // over the same steps to choose the demonstration, so a new feature page needs a case in both,
    // or words and picture will not match.
    switch (step) {
    case Step::calendar:
        return {QStringLiteral("Your day, and your next call"),
                QStringLiteral("Open the notch to see today. Before a call it counts down, then "
                               "offers Join.")};
    case Step::timer:
        return {QStringLiteral("A timer you turn like a dial"),
                QStringLiteral("Turn it with two fingers or the mouse wheel in the open notch. "
                               "Closed, the notch shows the time left.")};
    case Step::shelf:
        return {QStringLiteral("A shelf for your files"),
                QStringLiteral("Drag files onto the notch to keep them there for later, and drag "
                               "them out when you need them. With KDE Connect, send them to a "
                               "paired device.")};
    case Step::lyrics:
        return {QStringLiteral("Lyrics as the song plays"),
                QStringLiteral("The line being sung runs under the notch. Lyrics come from ") +
                    QStringLiteral("LRCLIB") + QStringLiteral(", which gets the song's title.")};
    default:
        return {QStringLiteral("Battery and headphones"),
                QStringLiteral("Plug in and the notch shows the charge. Connect Bluetooth "
                               "headphones and it shows their battery.")};
    }
}

FeatureStep::FeatureStep(SetupModel::Step step, AppSettings& settings,
                         const SetupViewServices& services, QGraphicsItem* parent)
    : SetupStep(parent) {
    const Texts t = texts(step);
    m_header = new StepHeader(t.title, t.subtitle, this);
    // This is the design the demonstration starts with; the follower at the end of the constructor
    // passes on later changes.
    const NotchDesign design = settings.notchDesign();
    const Accessibility& a = services.accessibility;
    AnimationClock& c = services.animations;
    switch (step) {
    case SetupModel::Step::calendar:
        m_demo = new CalendarDemo(design, a, c, this);
        break;
    case SetupModel::Step::timer:
        m_demo = new TimerDemo(design, a, c, this);
        break;
    case SetupModel::Step::shelf:
        m_demo = new ShelfDemo(design, a, c, this);
        break;
    case SetupModel::Step::lyrics:
        m_demo = new LyricsDemo(design, a, c, this);
        break;
    default:
        m_demo = new StatusDemo(design, a, c, this);
        break;
    }
    // The demo follows the stored design while the page is shown.
    followWhileAlive(m_demo,
                     [demo = m_demo, &settings] { demo->setDesign(settings.notchDesign()); });
}

double FeatureStep::place(double width) {
    m_header->setWidth(width);
    const double y = m_header->height() + 12;
    // The stage has a fixed width, so it is centred rather than stretched to the page.
    m_demo->setPos((width - DemoPaint::stageWidth) / 2, y);
    return y + m_demo->stageHeight();
}

// MARK: keys

namespace {
// Both the painted note and the screen reader's text come from here, so they cannot drift apart.
QString keysNote() {
    return QStringLiteral("Other apps must leave the keys free; you'll see in a moment.");
}
} // namespace

// The reveal starts at the switch's stored state, 1 or 0, so the page opens already unfolded or
// folded and does not animate into it.
KeysStep::KeysStep(AppSettings& settings, const SetupViewServices& services, QGraphicsItem* parent)
    : SetupStep(parent)
    , m_settings(settings)
    , m_header(new StepHeader(
          QStringLiteral("Volume and brightness"),
          QStringLiteral(
              "Show the keys you press with Velmora, in place of the desktop's overlay."),
          this))
    , m_row(new SetupSwitchRow(
          QStringLiteral("Show them with Velmora"),
          [&settings] { return settings.replaceSystemHUD(); },
          [&settings](bool on) { settings.setReplaceSystemHUD(on); }, this))
    , m_reveal(settings.replaceSystemHUD() ? 1 : 0, services.animations) {
    // m_note does not exist yet at this first call, so makePlacement() skips the reordering; being
    // created first already puts the picker ahead of the note.
    makePlacement();
    m_note = new AccessibleArea(this);
    AccessibleItem::declare(m_note, QAccessible::StaticText).name(keysNote());
    // The placement picker and the note collapse and come back with the switch. Switched
    // on again, the picker is a new one, its demonstration starting afresh.
    followWhileAlive(this, [this] {
        // The switch is read outside the untracked block, so it is what triggers this follower;
        // the targets and the new picker's own reads do not.
        const double target = m_settings.replaceSystemHUD() ? 1 : 0;
        withoutObservationTracking([&] {
            // Comparing targets rather than current values keeps an unneeded run from replacing
            // the picker and restarting its demonstration.
            if (target == m_reveal.target()) return;
            // The new picker is made before the reveal begins, so it is the one that fades in.
            // When switching off, the old one stays and fades out.
            if (target > 0) makePlacement();
            m_reveal.set(target, Animation::easeInOut(0.25));
        });
    });
}

void KeysStep::makePlacement() {
    // The first call deletes too, so the pointer must start as null. Deleting a graphics item also
    // takes it out of its parent and scene.
    delete m_placement;
    m_placement = new HUDPlacementChoices(m_settings, this);
    // Read before the note, as it stands above it.
    if (m_note) m_placement->stackBefore(m_note);
    // The notch is black whatever the desktop's colours: the captions are light on it.
    QPalette onNotch = QGuiApplication::palette();
    // Colours are set for the inactive and disabled groups as well, or the captions would fall
    // back to the desktop's colours when the window is not the active one.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        onNotch.setColor(group, QPalette::WindowText, Qt::white);
        onNotch.setColor(group, QPalette::Window, Qt::black);
    }
    PreviewTile::usePalette(*m_placement, onNotch);
    // A layout sizes and places it.
    invalidateLayout();
}

double KeysStep::place(double width) {
    m_header->setWidth(width);
    double y = m_header->height() + 2 + 10;
    m_row->setWidth(width);
    m_row->setPos(0, y);
    y += SetupSwitchRow::height;
    const double shown = revealed();
    // The placement picker, above the note, fades with the switch.
    const double pickerHeight = m_placement->heightForWidth(width).value_or(0);
    m_placement->setSize(QSizeF(width, pickerHeight));
    m_placement->setPos(0, y + 10);
    m_placement->setOpacity(shown);
    // Opacity alone would leave an unseen picker able to take clicks and focus, so it is hidden
    // once fully folded.
    m_placement->setVisible(shown > 0);
    // The picker keeps its full height while the room below the switch grows, which slides the
    // note along: for a picker 120 high, a reveal of 0.5 adds 65.
    y += (10 + pickerHeight) * shown;
    m_noteTop = y + 10;
    m_note->setRect(QRectF(0, m_noteTop, width, lineHeight({11, QFont::Normal})));
    m_note->setVisible(shown > 0);
    m_note->setOpacity(shown);
    if (shown > 0) y = m_noteTop + lineHeight({11, QFont::Normal}) * shown;
    return y;
}

void KeysStep::draw(QPainter& painter) {
    const double shown = revealed();
    if (shown <= 0) return;
    const TextStyle note{11, QFont::Normal};
    // The note is painted, not an item, so its fade goes into the colour: full strength is 0.5,
    // and halfway it is 0.25.
    centredLine(painter, note, SystemColors::white(0.5 * shown), width(),
                m_noteTop + lineHeight(note) / 2, keysNote());
}

// MARK: agents

QString AgentsStep::footnote(const SetupModel::Agents& connected) {
    // The order decides. Nothing connected gives the offer with the way to skip; Codex wins next,
    // even when Claude is connected too, because its hooks need a further action from the user;
    // what is left is Claude alone.
    if (connected.empty())
        return QStringLiteral("Adds a hook next to yours and keeps a copy of the file. Skip, and "
                              "the agents page stays hidden.");
    if (connected.contains(CodingAgent::codex))
        return QStringLiteral("Codex runs new hooks once you trust them: type /hooks in Codex.");
    return QStringLiteral(
        "Adds a hook next to yours and keeps a copy of the file. Nothing leaves this computer.");
}

// Claude is preferred when both are there, and also stands in when neither is.
CodingAgent AgentsStep::demoAgent(bool claudePresent, bool codexPresent) {
    if (claudePresent) return CodingAgent::claude;
    if (codexPresent) return CodingAgent::codex;
    return CodingAgent::claude;
}

// What the page keeps for one agent. The pointers are not owned here: the icon and the area are
// children of the step and the button is a child of the area, so Qt deletes them with their
// parents.
struct AgentsStep::Row {
    explicit Row(AnimationClock& clock)
        : connected(0, clock) {}
    CodingAgent agent{};
    bool present = false;
    AgentIcon* icon = nullptr;
    // The row as one element holding its Connect button.
    AccessibleArea* area = nullptr;
    SetupButton* connect = nullptr;
    // Set by place() in the step's coordinates and read by draw() for the background and words.
    QRectF rect;
    // 0 to 1 as "Connected" takes the Connect button's place.
    AnimatedValue<double> connected;
};

namespace {
QString agentName(CodingAgent agent) {
    return agent == CodingAgent::claude ? QStringLiteral("Claude Code") : QStringLiteral("Codex");
}
} // namespace

AgentsStep::AgentsStep(SetupModel& model, const SetupViewServices& services, QGraphicsItem* parent)
    : SetupStep(parent)
    , m_model(model)
    , m_services(services)
    , m_header(new StepHeader(QStringLiteral("Connect your coding agent"),
                              QStringLiteral("See here what it's doing, when it needs you, and "
                                             "when it's done."),
                              this)) {
    // The order fixes the rows from top to bottom and their indices: the demonstration below reads
    // m_rows[0] as Claude and m_rows[1] as Codex.
    for (CodingAgent agent : {CodingAgent::claude, CodingAgent::codex}) {
        auto row = std::make_unique<Row>(services.animations);
        row->agent = agent;
        // Presence is looked up once, here. An agent installed while the page stands is not
        // noticed by this row.
        row->present = SetupModel::isPresent(agent, services.appLocator);
        // Set without an animation, so an agent connected earlier shows its label at once.
        row->connected.set(model.connectedAgents().contains(agent) ? 1 : 0);
        row->icon = new AgentIcon(agent, 24, services.agentIcons, this);
        row->area = new AccessibleArea(this);
        const bool present = row->present;
        AccessibleItem::declare(row->area, QAccessible::Grouping)
            .name(agentName(agent))
            .value([&model, agent, present] {
                if (model.connectedAgents().contains(agent)) return QStringLiteral("Connected");
                return present ? QStringLiteral("Found on this computer")
                               : QStringLiteral("Not found on this computer");
            });
        // Connecting springs the label in as the button goes. The area sits at the step's
        // origin, so the button keeps the step's coordinates.
        row->connect = new SetupButton(
            QStringLiteral("Connect"), SetupButton::Style::primary,
            [this, agent] {
                // The spring must be started right after connecting. Once it has set the new
                // target, the followConnections() call in place() finds nothing to change and lets
                // it run. If the model did not connect the agent, its target stays 0 and the
                // button remains.
                m_model.connect(agent);
                followConnections(Animation::spring(0.35, 0.8));
            },
            row->area);
        m_rows.push_back(std::move(row));
    }
    // Read after the rows, as it stands below them.
    m_footnote = new AccessibleArea(this);
    // The name is a callback, so a screen reader gets the footnote or failure that holds when it
    // asks.
    AccessibleItem::declare(m_footnote, QAccessible::StaticText)
        .name([this] { return shownFootnote(); });
    // Made after the rows, as their presence decides which agent it plays.
    m_demo = new AgentDemo(model.settings().notchDesign(),
                           demoAgent(m_rows[0]->present, m_rows[1]->present),
                           services.accessibility, services.animations, services.scheduler, this);
    followWhileAlive(m_demo,
                     [demo = m_demo, &model] { demo->setDesign(model.settings().notchDesign()); });
}

// Brings the rows in line with the model: with an animation they move to the new state, with
// nullopt they jump there.
void AgentsStep::followConnections(std::optional<Animation> animation) {
    const auto& connected = m_model.connectedAgents();
    for (const auto& row : m_rows) {
        const double target = connected.contains(row->agent) ? 1 : 0;
        // The target is compared, not the value, so a spring still on its way is not cut short or
        // started again.
        if (target != row->connected.target()) row->connected.set(target, animation);
    }
}

double AgentsStep::connectedShown(CodingAgent agent) const {
    // This is the raw animated value: it lies between 0 and 1 on the way and may pass 1 during the
    // spring. An agent without a row gives 0.
    for (const auto& row : m_rows)
        if (row->agent == agent) return row->connected.value();
    return 0;
}

SetupButton* AgentsStep::connectButton(CodingAgent agent) const {
    for (const auto& row : m_rows)
        if (row->agent == agent) return row->connect;
    return nullptr;
}

bool AgentsStep::isPresent(CodingAgent agent) const {
    for (const auto& row : m_rows)
        if (row->agent == agent) return row->present;
    return false;
}

QString AgentsStep::shownFootnote() const {
    // A failure takes the footnote's place. place() measures this same text, so the page's height
    // follows when the message wraps to more lines.
    if (const auto& failure = m_model.agentFailure()) return *failure;
    return footnote(m_model.connectedAgents());
}

bool AgentsStep::showsFailure() const {
    return m_model.agentFailure().has_value();
}

// connectedAgents() is read below just to make this layout depend on it, its result being dropped.
// followConnections() then runs untracked, because it reads and sets the rows' targets and should
// not tie the layout to them in that way.
double AgentsStep::place(double width) {
    m_header->setWidth(width);
    double y = m_header->height() + 10;
    m_demo->setPos((width - DemoPaint::stageWidth) / 2, y);
    y += AgentDemo::height + 10;
    m_rowsTop = y;
    (void)m_model.connectedAgents();
    // A connection made elsewhere shows at once; the button's own springs (above).
    withoutObservationTracking([&] { followConnections(std::nullopt); });
    for (const auto& row : m_rows) {
        row->rect = QRectF(0, y, width, 40);
        row->area->setRect(row->rect);
        row->icon->setPos(10, y + 8);
        // The spring can pass 1; at 1.05 the button's opacity would come out as -0.05, so the
        // value is clamped for the button. draw() uses the unclamped one to let the label
        // overshoot.
        const double connected = std::clamp(row->connected.value(), 0.0, 1.0);
        // Judged by the target, so the button stops taking clicks as soon as the agent is
        // connected, while it is still fading out.
        const bool isConnected = row->connected.target() > 0.5;
        // The button fades out as the label comes in, and back the other way.
        row->connect->setVisible(connected < 1);
        row->connect->setEnabled(row->present && !isConnected);
        // An absent agent's button is dimmed to 0.4 and disabled. Halfway through the change the
        // opacity is 0.5 for a present agent and 0.2 for an absent one.
        row->connect->setOpacity((row->present ? 1 : 0.4) * (1 - connected));
        const QSizeF size = row->connect->size();
        // The button ends 6 from the row's right edge, where the "Connected" label ends too, and
        // is centred in the row's 40: one 30 high starts 5 down.
        row->connect->setPos(width - 6 - size.width(), y + (40 - size.height()) / 2);
        y += 40 + 6;
    }
    // The loop leaves a gap of 6 after the last row; this swaps it for one of 10. Two rows end at
    // 86 below their top, and the footnote starts at 96.
    y += 10 - 6;
    m_footTop = y;
    // Measured with the style and width draw() paints with; the colour plays no part here.
    const double foot =
        centredLines(nullptr, {10.5, QFont::Normal}, Qt::white, width, 0, shownFootnote());
    m_footnote->setRect(QRectF(0, y, width, foot));
    return y + foot;
}

void AgentsStep::draw(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const TextStyle name{12.5, QFont::DemiBold}, found{11, QFont::Normal};
    for (const auto& row : m_rows) {
        QPainterPath back;
        back.addRoundedRect(row->rect, 12, 12);
        painter.fillPath(back, SystemColors::white(0.06));
        // The words start at 44: the icon's inset of 10, its width of 24 and a gap of 10.
        const double left = 10 + 24 + 10;
        // The two lines are centred 7 above and 8 below the row's middle, at 13 and 28 of its 40.
        drawTextLine(painter, name, Qt::white, left, row->rect.center().y() - 7,
                     agentName(row->agent));
        drawTextLine(painter, found, SystemColors::white(0.5), left, row->rect.center().y() + 8,
                     row->present ? QStringLiteral("Found on this computer")
                                  : QStringLiteral("Not found on this computer"));
        // "Connected" fades in while growing from 0.8 of its size about its centre (the
        // spring may carry it a little past full size), and leaves the reverse way.
        const double connected = row->connected.value();
        if (connected > 0) {
            const TextStyle label{12, QFont::DemiBold};
            const QString text = QStringLiteral("Connected");
            const double right = row->rect.right() - 6;
            const double textLeft = right - label.width(text);
            // The middle of symbol and words together: the symbol is 12 wide with a gap of 4. With
            // text 60 wide ending at 434, the words start at 374, the symbol at 358, and the
            // centre is 396.
            const QPointF centre((textLeft - 4 - 12 + right) / 2, row->rect.center().y());
            // Halfway the scale is 0.9; a spring at 1.05 gives 1.01.
            const double scale = 0.8 + 0.2 * connected;
            painter.save();
            // Multiplied into the painter's present opacity so that a fade of the whole page still
            // applies, and capped because the spring can pass 1.
            painter.setOpacity(painter.opacity() * std::min(1.0, connected));
            // Moving the centre to the origin, scaling and moving back makes the label grow about
            // its middle; scaling alone would make it slide away from the origin.
            painter.translate(centre);
            painter.scale(scale, scale);
            painter.translate(-centre);
            drawTextLine(painter, label, SystemColors::green(), textLeft, row->rect.center().y(),
                         text);
            Symbols::shared().draw(painter, QStringLiteral("checkmark.circle.fill"),
                                   QPointF(textLeft - 4 - 6, row->rect.center().y()),
                                   SymbolStyle(12, QFont::DemiBold, SystemColors::green()));
            painter.restore();
        }
    }
    centredLines(&painter, {10.5, QFont::Normal},
                 showsFailure() ? SystemColors::red() : SystemColors::white(0.45), width(),
                 m_footTop, shownFootnote());
}

// MARK: done

std::vector<DoneStep::Tip> DoneStep::tips(bool openOnHover, bool shelfPage, bool iconShown) {
    // The list holds three tips, or four with the shelf page. It is not empty for any combination
    // of flags, which place() and draw() rely on when they divide by its size.
    std::vector<Tip> list;
    if (openOnHover)
        list.push_back({QStringLiteral("cursorarrow.motionlines"),
                        QStringLiteral("Point at the notch to open it")});
    else
        list.push_back(
            {QStringLiteral("cursorarrow.click"), QStringLiteral("Click the notch to open it")});
    list.push_back(
        {QStringLiteral("hand.draw"),
         QStringLiteral("Swipe with two fingers or click the dots to turn pages")});
    if (shelfPage)
        list.push_back({QStringLiteral("tray.and.arrow.down"),
                        QStringLiteral("Drop files on it to keep them")});
    // Where no tray shows the icon, a second launch is the way to Settings.
    if (iconShown)
        list.push_back({QStringLiteral("menubar.arrow.up.rectangle"),
                        QStringLiteral("Settings are in the tray icon")});
    else
        list.push_back(
            {QStringLiteral("gearshape"), QStringLiteral("Open the app again for Settings")});
    return list;
}

QString DoneStep::title(const QString& name) {
    // A name of spaces counts as no name, and " Ada " gives "You're all set, Ada".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("You're all set");
    return QStringLiteral("You're all set, ") + trimmed;
}

DoneStep::DoneStep(SetupModel& model, const SetupViewServices& services, QGraphicsItem* parent)
    : SetupStep(parent)
    , m_model(model)
    , m_tray(services.trayHost)
    , m_header(new StepHeader(title(model.name()), QStringLiteral("A few things to know."), this))
    , m_row(new SetupSwitchRow(
          QStringLiteral("Open Velmora when you log in"), [&model] { return model.opensAtLogin(); },
          [&model](bool on) { model.setOpensAtLogin(on); }, this)) {}

// Read under observation: a tray that starts or quits while the page shows changes it.
std::vector<DoneStep::Tip> DoneStep::currentTips() const {
    const auto& s = m_model.settings();
    // The tray's state is read when the icon is switched on in the settings; with it switched off
    // the tip is the same whatever the tray does.
    return tips(s.openOnHover(), s.shelfPage(), s.showMenuBarIcon() && m_tray.isAvailable.get());
}

double DoneStep::place(double width) {
    // The title is set again at each layout, so it follows a name changed after the page was made.
    m_header->setTexts(title(m_model.name()), QStringLiteral("A few things to know."));
    m_header->setWidth(width);
    double y = m_header->height() + 14;
    m_tipsTop = y;
    const auto list = currentTips();
    // Equal columns with gaps of 10: a width of 440 gives 140 for three tips and 102.5 for four.
    // draw() repeats this sum and must stay the same.
    const double column = (width - 10 * double(list.size() - 1)) / double(list.size());
    // The tip that wraps to the most lines sets the height for the whole row, so the switch below
    // clears them all.
    double tallest = 0;
    for (const Tip& tip : list)
        tallest = std::max(
            tallest, centredLines(nullptr, {11, QFont::Medium}, Qt::white, column, 0, tip.title));
    // Each tip reads as its words; the symbol above them only decorates.
    AccessibleArea::keep(this, m_tipAreas, int(list.size()), [&](AccessibleArea& area, int i) {
        // 22 for the symbol and 6 below it, then the words, as draw() paints them.
        area.setRect(QRectF(i * (column + 10), y, column, 22 + 6 + tallest));
        area.stackBefore(m_row); // read before the switch below them
        AccessibleItem::declare(&area, QAccessible::StaticText).name(list[std::size_t(i)].title);
    });
    y += 22 + 6 + tallest + 14;
    m_row->setWidth(width);
    m_row->setPos(0, y);
    return y + SetupSwitchRow::height;
}

void DoneStep::draw(QPainter& painter) {
    const auto list = currentTips();
    const double column = (width() - 10 * double(list.size() - 1)) / double(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const double left = double(i) * (column + 10);
        const QRectF symbolBox(left, m_tipsTop, column, 22);
        // The symbol in the brand's colours: its outline filled with their gradient.
        QPainterPath glyph = Symbols::shared().path(list[i].symbol, SymbolStyle(18));
        // The glyph's path lies around the origin, so it is moved to the middle of its box before
        // filling. Its gradient is built after that, from the moved bounds.
        glyph.translate(symbolBox.center());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(glyph, Brand::gradient(glyph.boundingRect()));
        painter.save();
        // centredLines() centres between 0 and the column's width, so the painter is shifted to
        // the column's left edge; the vertical position stays in the step's coordinates.
        painter.translate(left, 0);
        centredLines(&painter, {11, QFont::Medium}, SystemColors::white(0.8), column,
                     m_tipsTop + 22 + 6, list[i].title);
        painter.restore();
    }
}

} // namespace velmora
