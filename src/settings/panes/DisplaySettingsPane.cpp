/*
 * Offers the choice of displays that carry the notch, a row for each connected display with its
 * own notch style, and the behaviour in full screen. Both constructors end in build, which lays
 * out the fixed parts and calls reloadScreens to make the display rows; refresh then sets the
 * radio buttons, check marks and pickers from the settings. Clicks only write to the settings, and
 * the followWhileAlive callback brings the change back through refresh. A change of the screens,
 * listened for between showEvent and hideEvent, replaces all rows through reloadScreens.
 */
#include "settings/panes/DisplaySettingsPane.h"

#include "core/SettingEnums.h"
#include "platform/linux/QtScreens.h"
#include "settings/SettingsForm.h"
#include "settings/previews/FullScreenChoices.h"
#include "settings/previews/PreviewHost.h"
#include "ui/Symbols.h"
#include "ui/SystemColors.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace velmora {

namespace displays_pane {

QString modeTitle(DisplayMode mode) {
    switch (mode) {
    case DisplayMode::notchDisplay:
        return QObject::tr("Display with notch");
    case DisplayMode::primaryDisplay:
        return QObject::tr("Main display");
    case DisplayMode::allDisplays:
        return QObject::tr("All displays");
    }
    // Reached only by a number cast to the enum that matches no mode; the text is then empty.
    return {};
}

QString modeDescription(DisplayMode mode) {
    switch (mode) {
    case DisplayMode::notchDisplay:
        return QObject::tr(
            "A display with a camera notch. Linux reports none, so this is the main display.");
    case DisplayMode::primaryDisplay:
        return QObject::tr("The primary display, as set in the desktop's display settings.");
    case DisplayMode::allDisplays:
        return QObject::tr("Every connected display. Displays without a notch get a virtual one.");
    }
    return {};
}

QString fullScreenFooter(FullScreenBehavior behavior) {
    switch (behavior) {
    case FullScreenBehavior::menuBar:
        return QObject::tr("The notch appears when the pointer reaches the top edge, as a "
                           "hidden panel does.");
    case FullScreenBehavior::show:
        return QObject::tr("The notch shows everything over full-screen apps and videos, as it "
                           "does on the desktop.");
    case FullScreenBehavior::hide:
        return QObject::tr("Only volume, brightness and a timer that ends show.");
    }
    return {};
}

// A primary screen of 1512.5 by 982 points with a notch gives "1512 × 982 · Notch · Primary"; a
// screen that is neither gets the size alone.
QString summary(const ListedScreen& screen) {
    // Whole points, the fraction dropped toward zero.
    QStringList parts{QStringLiteral("%1 × %2")
                          .arg(qint64(screen.size.width()))
                          .arg(qint64(screen.size.height()))};
    if (screen.hasNotch) parts << QObject::tr("Notch");
    if (screen.isPrimary) parts << QObject::tr("Primary");
    return parts.join(QStringLiteral(" · "));
}

std::vector<std::uint32_t> shownSet(DisplayMode mode, const std::vector<ScreenInfo>& system) {
    std::vector<std::uint32_t> ids;
    // Uses the same choice of screens by mode as its result is meant to mirror. A screen without
    // an ID is left out, since the rows are matched by ID.
    for (const ScreenInfo& screen : screens(mode, system))
        if (screen.displayID) ids.push_back(*screen.displayID);
    return ids;
}

} // namespace displays_pane

namespace {

constexpr std::array<DisplayMode, 3> kModes{DisplayMode::notchDisplay, DisplayMode::primaryDisplay,
                                            DisplayMode::allDisplays};

QPixmap symbolImage(const QString& name, double points, const QColor& color, QSize box) {
    const qreal ratio = 2;
    // Drawn at double density: a box of 32 by 28 gets 64 by 56 pixels. The ratio is set before the
    // painter starts, so the drawing below uses the box's own units and its centre is at 16, 14.
    QPixmap image(box * ratio);
    image.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined until filled, and the symbol covers only part of it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::shared().draw(painter, name, QPointF(box.width() / 2.0, box.height() / 2.0),
                           SymbolStyle(points, QFont::Normal, color));
    return image;
}

QFont captionFont(QFont font) {
    // A font sized in pixels reports -1 points, so 10 stands in for it. The caption is 10/13 of
    // the size: 13 points become 10.
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    font.setPointSizeF(size * 10.0 / 13.0);
    return font;
}

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(captionFont(label->font()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    label->setPalette(palette);
    // Lets long descriptions break into lines instead of forcing the pane wider.
    label->setWordWrap(true);
    return label;
}

} // namespace

// Members are initialised in the order of their declaration, so m_ownScreens has to be declared
// before m_screens, which refers to the object it owns. The lambda reads m_screens only when it is
// called, from build onwards.
DisplaySettingsPane::DisplaySettingsPane(AppSettings& settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_ownScreens(std::make_unique<QtScreens>())
    , m_screens(*m_ownScreens)
    , m_connected([this] { return settings_window::ScreenInfo::connected(m_screens.screens()); }) {
    build();
}

// Here m_ownScreens stays empty and the screens belong to the caller; they must outlive the pane,
// whose destructor still writes to them. An empty `connected` is allowed and lists no displays.
DisplaySettingsPane::DisplaySettingsPane(AppSettings& settings, Screens& screens,
                                         ConnectedScreens connected, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_screens(screens)
    , m_connected(std::move(connected)) {
    build();
}

DisplaySettingsPane::~DisplaySettingsPane() {
    // The handler holds a pointer to this pane and would otherwise call it after its end.
    // hideEvent cannot do this during destruction: once the base class's destructor runs, the
    // override here is no longer reached.
    m_screens.onChange = nullptr;
}

void DisplaySettingsPane::build() {
    setObjectName(QStringLiteral("displaySettingsPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);

    // Show the notch on: one radio group, the header standing in for its label.
    auto* modes = form->addSection(tr("Show the notch on"));
    auto* options = new QWidget;
    options->setAccessibleName(tr("Show the notch on"));
    auto* optionColumn = new QVBoxLayout(options);
    optionColumn->setContentsMargins(0, 4, 0, 4);
    optionColumn->setSpacing(6);
    m_modes = new QButtonGroup(this);
    for (DisplayMode mode : kModes) {
        auto* option = new QWidget;
        auto* lines = new QVBoxLayout(option);
        lines->setContentsMargins(0, 2, 0, 2);
        lines->setSpacing(2);
        auto* radio = new QRadioButton(displays_pane::modeTitle(mode));
        lines->addWidget(radio);
        auto* description = caption(displays_pane::modeDescription(mode));
        // Under the title, past the radio's indicator.
        description->setContentsMargins(radio->sizeHint().height() + 4, 0, 0, 0);
        lines->addWidget(description);
        // The button's ID is the enum's number, which lets the click handler cast it back and
        // refresh find the button for a stored mode.
        m_modes->addButton(radio, int(mode));
        optionColumn->addWidget(option);
    }
    modes->addRow(options);
    // idClicked answers to clicks, not to setChecked, so the selection made in refresh does not
    // come back here.
    connect(m_modes, &QButtonGroup::idClicked, this,
            [this](int id) { m_settings.setDisplayMode(DisplayMode(id)); });

    // Connected displays, rebuilt when the screens change.
    auto* displays = form->addSection(tr("Connected displays"));
    m_displayList = new QWidget;
    m_displayLayout = new QVBoxLayout(m_displayList);
    m_displayLayout->setContentsMargins(0, 0, 0, 0);
    m_displayLayout->setSpacing(0);
    displays->addRow(m_displayList, false);

    // In full screen.
    auto* fullScreen = form->addSection(tr("In full screen"));
    auto* choices = new PreviewHost(new FullScreenChoices(m_settings));
    choices->setObjectName(QStringLiteral("fullScreenChoicesPlace"));
    fullScreen->addTilesRow(choices);
    m_fullScreenFooter = fullScreen->footer();

    // Must follow everything above: it ends in refresh, which uses the button group, the display
    // layout and the full-screen footer.
    reloadScreens();
    followWhileAlive(this, [this] { refresh(); });
}

void DisplaySettingsPane::reloadScreens() {
    m_listed = m_connected ? m_connected() : std::vector<ListedScreen>();
    // Rows are replaced, never edited in place: a row's picker may be the caller.
    for (DisplayRow& old : m_rows) {
        // deleteLater leaves the old row alive until control is back in the event loop, so that a
        // picker in the middle of its signal is not destroyed under it. Hiding the row and taking
        // it out of the layout makes it vanish at once all the same.
        old.row->hide();
        m_displayLayout->removeWidget(old.row);
        old.row->deleteLater();
    }
    // Dropped before the new rows are made, so refresh cannot reach widgets that wait to be
    // deleted.
    m_rows.clear();
    const QColor secondary = secondaryTextColor(palette());
    for (size_t i = 0; i < m_listed.size(); ++i) {
        const ListedScreen& screen = m_listed[i];
        DisplayRow entry;
        entry.id = screen.id;
        entry.row = new QWidget(m_displayList);
        entry.row->setObjectName(QStringLiteral("displayRow"));
        auto* block = new QVBoxLayout(entry.row);
        block->setContentsMargins(10, 6, 10, 6);
        block->setSpacing(6);
        // Each row but the first begins with a dividing line. The top margin becomes 0 so that the
        // line lies on the row's upper edge, and the block's spacing of 6 takes over the distance
        // to the content.
        if (i > 0) {
            auto* line = new QFrame(entry.row);
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background: palette(midlight);"));
            block->setContentsMargins(10, 0, 10, 6);
            block->addWidget(line);
        }

        auto* main = new QHBoxLayout;
        main->setSpacing(12);
        auto* icon = new QLabel;
        icon->setFixedWidth(32);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(symbolImage(screen.hasNotch ? QStringLiteral("laptopcomputer")
                                                    : QStringLiteral("display"),
                                    20, secondary, QSize(32, 28)));
        main->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        entry.name = new QLabel(screen.name);
        texts->addWidget(entry.name);
        entry.summary = caption(displays_pane::summary(screen));
        texts->addWidget(entry.summary);
        main->addLayout(texts, 1);
        entry.check = new QLabel;
        entry.check->setPixmap(symbolImage(QStringLiteral("checkmark.circle.fill"), 16,
                                           SystemColors::green(), QSize(20, 20)));
        entry.check->setAccessibleName(tr("Shows the notch"));
        entry.check->setToolTip(tr("Shows the notch"));
        main->addWidget(entry.check, 0, Qt::AlignVCenter);
        block->addLayout(main);

        // Only a display without a camera notch gets a style picker. refresh tells the two kinds
        // of row apart by whether styleRow is set.
        if (!screen.hasNotch) {
            entry.styleRow = new QWidget;
            auto* styleColumn = new QVBoxLayout(entry.styleRow);
            // Lined up with the display's name: the symbol's width and the spacing.
            styleColumn->setContentsMargins(44, 0, 0, 0);
            styleColumn->setSpacing(3);
            auto* pickerLine = new QHBoxLayout;
            auto* pickerLabel = new QLabel(tr("Notch style"));
            pickerLine->addWidget(pickerLabel);
            entry.stylePicker = new QComboBox;
            // This entry carries no data, so itemData gives an invalid variant and the handler
            // below stores no override. It must stay first, because refresh selects index 0 for a
            // display without an override.
            entry.stylePicker->addItem(tr("Use app default"));
            entry.stylePicker->addItem(tr("Notch"), int(NotchDesign::notch));
            entry.stylePicker->addItem(tr("Dynamic Island"), int(NotchDesign::island));
            pickerLabel->setBuddy(entry.stylePicker);
            pickerLine->addWidget(entry.stylePicker);
            pickerLine->addStretch(1);
            styleColumn->addLayout(pickerLine);
            styleColumn->addWidget(caption(tr("A selected style stays visible while idle.")));
            block->addWidget(entry.styleRow);
            // Copied because `screen` refers into m_listed, which the next reload replaces, while
            // `entry` lasts only for this turn of the loop.
            const std::uint32_t id = screen.id;
            QComboBox* picker = entry.stylePicker;
            // Connected after the entries are added: the first entry added to an empty combo box
            // becomes the current one and emits this signal, which would wipe the display's stored
            // style.
            connect(picker, &QComboBox::currentIndexChanged, this, [this, id, picker](int index) {
                const QVariant tag = picker->itemData(index);
                setStyle(id,
                         tag.isValid() ? std::optional(NotchDesign(tag.toInt())) : std::nullopt);
            });
        }
        m_displayLayout->addWidget(entry.row);
        m_rows.push_back(entry);
    }
    // The new rows have neither the right check mark nor the stored style until this call.
    refresh();
}

void DisplaySettingsPane::refresh() {
    const DisplayMode mode = m_settings.displayMode();
    // Read as a whole so that a change of any override comes back here, even while no
    // listed display has a picker yet.
    (void)m_settings.displayDesignOverrides();
    {
        const QSignalBlocker blocker(m_modes);
        // A stored mode that has no radio button gives null here, and the selection stays as it
        // was.
        if (QAbstractButton* button = m_modes->button(int(mode))) button->setChecked(true);
    }
    m_fullScreenFooter->setText(displays_pane::fullScreenFooter(m_settings.fullScreenBehavior()));

    // Worked out on every refresh, so a change of the mode shows before any reload.
    const std::vector<std::uint32_t> shown = displays_pane::shownSet(mode, m_screens.screens());
    for (DisplayRow& row : m_rows) {
        // The list and the shown set come from separate calls, so they are matched by ID and not
        // by position.
        const bool isShown = std::find(shown.begin(), shown.end(), row.id) != shown.end();
        row.check->setVisible(isShown);
        if (!row.styleRow) continue;
        // The style can be chosen only where the notch appears. Hiding the picker leaves the
        // stored override alone, so it counts again once the display is back in the set.
        row.styleRow->setVisible(isShown);
        const std::optional<NotchDesign> design = style(row.id);
        // The stored island style is found at index 2, the notch at 1, and no override means 0.
        const int index = design ? row.stylePicker->findData(int(*design)) : 0;
        // Without the block, selecting the stored style would run the picker's handler and write
        // to the settings from inside refresh.
        const QSignalBlocker blocker(row.stylePicker);
        row.stylePicker->setCurrentIndex(index);
    }
}

// An empty result means the display has no style of its own and uses the app's default.
std::optional<NotchDesign> DisplaySettingsPane::style(std::uint32_t id) const {
    return m_settings.displayDesignOverride(id);
}

// An empty design removes the display's own style. The picker does not need updating here: the
// changed override leads back to refresh.
void DisplaySettingsPane::setStyle(std::uint32_t id, std::optional<NotchDesign> design) {
    m_settings.setDisplayDesignOverride(design, id);
}

void DisplaySettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Holds a single handler, so a further show event merely replaces it with an equal one.
    // hideEvent and the destructor are its counterparts and have to clear it.
    m_screens.onChange = [this] { reloadScreens(); };
}

void DisplaySettingsPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_screens.onChange = nullptr;
}

} // namespace velmora
