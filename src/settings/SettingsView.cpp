/*
 * Lays out a sidebar list beside a detail area and keeps both in step with the pane held in the
 * settings store. Choosing a row writes the store; the observer set up at the end of the
 * constructor then runs follow(), which moves the highlight and swaps the detail view if the pane
 * differs from m_shown. highlight() silences the list meanwhile, so following the store does not
 * write back to it. A delegate draws the gaps between sidebar sections and keeps mouse events in
 * them from the list.
 */
#include "settings/SettingsView.h"

#include "core/AppSettings.h"
#include "core/Untracked.h"
#include "platform/linux/UnavailableLockScreen.h"
#include "settings/AboutSettingsPane.h"
#include "settings/SettingsForm.h"
#include "settings/panes/AppearanceSettingsPane.h"
#include "settings/panes/CalendarSettingsPane.h"
#include "settings/panes/CodingAgentsSettingsPane.h"
#include "settings/panes/DisplaySettingsPane.h"
#include "settings/panes/GeneralSettingsPane.h"
#include "settings/panes/MusicSettingsPane.h"
#include "settings/panes/PagesSettingsPane.h"
#include "settings/panes/ShelfSettingsPane.h"
#include "settings/panes/StatusSettingsPane.h"
#include "settings/panes/TimerSettingsPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The pane's enum value as an int, so rows are matched by pane and not by position or title.
constexpr int paneRole = Qt::UserRole;
// The first row of each section after the first keeps the gap above it.
constexpr int sectionStartRole = Qt::UserRole + 1;
// buildSidebar() adds this to a row's height, and the delegate takes the same amount off when
// painting and testing clicks.
constexpr int sectionGap = 10;
constexpr int sidebarRowHeight = 28;
constexpr int symbolSize = 15;

// The part of a section's first row that is the gap above it, in the list's viewport.
QRect sectionGapOf(const QListWidget& list, const QListWidgetItem& item) {
    // An empty rectangle contains no point, so a row without a gap keeps its whole height
    // clickable.
    if (!item.data(sectionStartRole).toBool()) return {};
    QRect rect = list.visualItemRect(&item);
    rect.setHeight(sectionGap);
    return rect;
}

// Sections stand apart by a gap that belongs to no row: an empty row of its own would be
// read out by a screen reader as a blank item. The row draws below its gap, and a click in
// the gap is a click on no row.
class SidebarRows final : public QStyledItemDelegate {
public:
    explicit SidebarRows(QListWidget& list)
        : QStyledItemDelegate(&list)
        , m_list(list) {
        // A list's mouse events arrive at its viewport, so a filter on the list itself would miss
        // them.
        list.viewport()->installEventFilter(this);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem row = option;
        // A 38-pixel row starting at y 112 is drawn from 122 on, 28 high, selection background
        // included.
        if (index.data(sectionStartRole).toBool()) row.rect.setTop(row.rect.top() + sectionGap);
        QStyledItemDelegate::paint(painter, row, index);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            // The position is relative to the viewport, the coordinates itemAt() and
            // sectionGapOf() use as well.
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QListWidgetItem* item = m_list.itemAt(at);
            // Returning true ends the event here, before the list can select the row the gap
            // belongs to.
            if (item && sectionGapOf(m_list, *item).contains(at)) return true;
            break;
        }
        default:
            break;
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    QListWidget& m_list;
};

} // namespace

// The services are kept by reference and handed to panes built later, on each switch, so they must
// outlive the view.
SettingsView::SettingsView(AppSettings& settings, LaunchAtLogin& launchAtLogin,
                           NowPlayingController& nowPlaying, CalendarController& calendar,
                           AudioVisualizer& visualizer, Updates& updates,
                           std::function<void()> showSetup, Accessibility& accessibility,
                           QWidget* parent, Accessibility* mediaKeys, const TrayHost* trayHost)
    : QWidget(parent)
    , m_settings(settings)
    , m_launchAtLogin(launchAtLogin)
    , m_nowPlaying(nowPlaying)
    , m_calendar(calendar)
    , m_visualizer(visualizer)
    , m_updates(updates)
    , m_showSetup(std::move(showSetup))
    , m_accessibility(accessibility)
    , m_mediaKeys(mediaKeys ? *mediaKeys : accessibility)
    , m_trayHost(trayHost) {
    // The window controller passes this height to fittedContent() as the floor: with 460 pixels
    // available, 428 remain below the title bar, yet the content stays 440 high.
    setMinimumSize(700, 440);
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    m_sidebar = new QListWidget(this);
    m_sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    m_sidebar->setFixedWidth(sidebarWidth);
    m_sidebar->setIconSize(QSize(symbolSize + 3, symbolSize + 3));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebar->setStyleSheet(QStringLiteral("QListWidget#settingsSidebar { padding: 8px 6px; }"));
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    // setItemDelegate() takes no ownership; the list deletes the delegate as its parent.
    m_sidebar->setItemDelegate(new SidebarRows(*m_sidebar));
    buildSidebar();
    columns->addWidget(m_sidebar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: palette(mid);"));
    columns->addWidget(divider);

    auto* detail = new QWidget(this);
    m_detailColumn = new QVBoxLayout(detail);
    m_detailColumn->setContentsMargins(0, 12, 0, 0);
    m_detailColumn->setSpacing(8);
    m_title = new QLabel(detail);
    m_title->setObjectName(QStringLiteral("settingsDetailTitle"));
    m_title->setContentsMargins(20, 0, 20, 0);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    // pointSizeF() is -1 for a font sized in pixels; 10 then stands in, giving a 13-point title.
    titleFont.setPointSizeF((titleFont.pointSizeF() > 0 ? titleFont.pointSizeF() : 10) * 1.3);
    m_title->setFont(titleFont);
    m_detailColumn->addWidget(m_title);
    columns->addWidget(detail, 1);

    // A click writes the store; clearing the selection is ignored.
    connect(m_sidebar, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (!item) return;
        settings_pane::select(m_settings, SettingsPane(item->data(paneRole).toInt()));
    });
    // A click on empty sidebar space clears the list's selection; the pane stays chosen,
    // and so does its highlight. A row selected without becoming current (a
    // screen reader's select action on it) chooses its pane as a click does.
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, [this] {
        // Without a pane on show there is nothing to compare with or restore, and *m_shown would
        // be invalid.
        if (!m_shown) return;
        const QList<QListWidgetItem*> selected = m_sidebar->selectedItems();
        for (const QListWidgetItem* item : selected) {
            const auto pane = SettingsPane(item->data(paneRole).toInt());
            if (pane != *m_shown) {
                settings_pane::select(m_settings, pane);
                return;
            }
        }
        if (selected.isEmpty()) highlight(*m_shown);
    });
    // Runs once right here, building the first pane, so the sidebar rows, title and detail column
    // must exist by now.
    followWhileAlive(this, [this] { follow(settings_pane::selected(m_settings)); });
}

// One section per group, set apart by a gap above its first row.
void SettingsView::buildSidebar() {
    const QColor tint = palette().color(QPalette::Highlight);
    const QColor selectedTint = palette().color(QPalette::HighlightedText);
    bool firstSection = true;
    for (const auto& group : settings_pane::groups()) {
        // With groups of four, six and one pane, the gap goes to rows 4 and 10, Music and About,
        // counting from 0.
        bool sectionStart = !firstSection;
        firstSection = false;
        for (SettingsPane pane : group) {
            // The symbol stays visible on the selection's colour.
            QIcon icon(symbolPixmap(settings_pane::systemImage(pane), symbolSize, tint));
            icon.addPixmap(symbolPixmap(settings_pane::systemImage(pane), symbolSize, selectedTint),
                           QIcon::Selected);
            // Giving the list as parent appends the item and hands over its ownership, so groups()
            // sets the row order.
            auto* item = new QListWidgetItem(icon, settings_pane::title(pane), m_sidebar);
            item->setData(paneRole, int(pane));
            item->setData(sectionStartRole, sectionStart);
            item->setSizeHint(QSize(0, sidebarRowHeight + (sectionStart ? sectionGap : 0)));
            sectionStart = false;
        }
    }
}

void SettingsView::highlight(SettingsPane pane) {
    // Unblocked, setCurrentItem() could emit currentItemChanged and write the store while follow()
    // is still reacting to it. The selection model is a separate object and still tells the list
    // to repaint.
    const QSignalBlocker block(m_sidebar);
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem* item = m_sidebar->item(row);
        if (item->data(paneRole).toInt() == int(pane)) {
            m_sidebar->setCurrentItem(item);
            // Current and selected are separate states: a click on empty space can clear the
            // selection and leave the row current.
            item->setSelected(true);
        }
    }
}

void SettingsView::follow(SettingsPane pane) {
    highlight(pane);
    // A pane's own reads while it is built are not this view's business.
    if (m_shown != pane) withoutObservationTracking([this, pane] { show(pane); });
}

void SettingsView::show(SettingsPane pane) {
    // Set before the pane is built, so a selection change or follow() running meanwhile compares
    // with the new pane.
    m_shown = pane;
    m_title->setText(settings_pane::title(pane));
    if (m_detail) {
        m_detailColumn->removeWidget(m_detail);
        m_detail->hide();
        // The switch can start from a control inside the old pane, whose handler is then still
        // running; deleting it at once would destroy the sender. Hiding it keeps it off screen
        // until the event loop deletes it.
        m_detail->deleteLater();
    }
    m_detail = detail(pane);
    // detail() hands over a widget without a parent here; setParent() leaves it hidden, hence the
    // show() below.
    m_detail->setParent(m_detailColumn->parentWidget());
    m_detailColumn->addWidget(m_detail, 1);
    m_detail->show();
}

QWidget* SettingsView::detail(SettingsPane pane) {
    switch (pane) {
    case SettingsPane::about:
        return new AboutSettingsPane(m_settings, m_nowPlaying, m_updates, nullptr, &m_mediaKeys);
    case SettingsPane::general:
        return new GeneralSettingsPane(m_settings, m_launchAtLogin, m_showSetup, nullptr,
                                       m_trayHost);
    case SettingsPane::appearance:
        return new AppearanceSettingsPane(m_settings);
    case SettingsPane::pages:
        return new PagesSettingsPane(m_settings, nullptr, &m_accessibility);
    case SettingsPane::displays:
        return new DisplaySettingsPane(m_settings);
    case SettingsPane::music:
        return new MusicSettingsPane(m_settings, m_visualizer,
                                     makeUnavailableLockScreenSpace()->isAvailable());
    case SettingsPane::calendar:
        return new CalendarSettingsPane(m_settings, m_calendar);
    case SettingsPane::timer:
        return new TimerSettingsPane(m_settings);
    case SettingsPane::agents:
        return new CodingAgentsSettingsPane(m_settings);
    case SettingsPane::shelf:
        return new ShelfSettingsPane(m_settings);
    case SettingsPane::status:
        return new StatusSettingsPane(m_settings, m_mediaKeys);
    }
    // For a value outside the enumerators: an empty widget and not null, because show()
    // dereferences the result.
    return new QWidget;
}

} // namespace velmora
