/*
 * Builds settings pages as a scrolling column of sections, each a framed group of rows with an
 * optional header and a footnote made on first use. Both kinds of row go through insertRow(),
 * which puts the hairlines between them. The free functions supply shared text styles and symbol
 * images, and tie a control to a value that is read and written through callbacks. Widgets belong
 * to their Qt parents, so callers use the returned pointers but do not delete them.
 */
#include "settings/SettingsForm.h"

#include "core/ObservationLoop.h"
#include "settings/WheelGuard.h"
#include "settings/previews/PreviewHost.h"
#include "ui/Symbols.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QtMath>

namespace velmora {

namespace {

constexpr int kRowHeight = 34;
constexpr int kRowInset = 10;
constexpr int kSectionGap = 18;

// A hairline above a row of a group, shown while its row is: a hidden row leaves no
// doubled line behind.
class RowSeparator final : public QFrame {
public:
    explicit RowSeparator(QWidget* row) {
        setObjectName(QStringLiteral("settingsRowSeparator"));
        setFixedHeight(1);
        setStyleSheet(QStringLiteral("background: palette(midlight);"));
        // The row's own events drive the line, so whoever hides or shows a row need not know about
        // it.
        row->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The ToParent events report that the row itself was shown or hidden, even while the
        // window is not on screen; plain show and hide events would also follow the window.
        if (event->type() == QEvent::ShowToParent)
            setVisible(true);
        else if (event->type() == QEvent::HideToParent)
            setVisible(false);
        return QFrame::eventFilter(watched, event);
    }
};

} // namespace

QFont calloutFont(const QFont& body) {
    QFont font = body;
    // A font sized in pixels reports a point size of -1; 10 stands in for it.
    const double size = body.pointSizeF() > 0 ? body.pointSizeF() : 10;
    // A 13-point body gives 12 points, a 10-point body about 9.2.
    font.setPointSizeF(size * 12.0 / 13.0);
    return font;
}

QColor secondaryTextColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    // Partly transparent text blends with whatever lies behind it, so the one colour serves light
    // and dark backgrounds.
    color.setAlphaF(0.55f);
    return color;
}

QLabel* settingsFootnote(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("settingsFootnote"));
    label->setFont(calloutFont(label->font()));
    QPalette palette = label->palette();
    // Set without a colour group, so the footnote looks the same in active, inactive and disabled
    // windows.
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    label->setPalette(palette);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QPushButton* settingsLinkButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("settingsLinkButton"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The rules select by the object name set above; without that name the button would keep its
    // normal look.
    button->setStyleSheet(QStringLiteral(
        "QPushButton#settingsLinkButton { border: none; padding: 0 2px; color: palette(link);"
        " background: transparent; }"
        "QPushButton#settingsLinkButton:disabled { color: palette(mid); }"));
    return button;
}

QPixmap symbolPixmap(const QString& symbol, double pointSize, const QColor& color,
                     qreal devicePixelRatio) {
    // The square leaves room around the symbol: 13 points give 16.25, rounded up to 17.
    const int side = qCeil(pointSize * 1.25);
    // Sized in device pixels: a side of 17 at a ratio of 2 makes 34. With the ratio set before
    // painting, the drawing below still works in units of 17.
    QPixmap image(QSize(side, side) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined, so it is cleared before the symbol is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::shared().draw(painter, symbol, QPointF(side / 2.0, side / 2.0),
                           SymbolStyle(pointSize, QFont::Normal, color));
    return image;
}

SymbolLabel::SymbolLabel(QWidget* parent)
    : QWidget(parent) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    m_image = new QLabel(this);
    m_text = new QLabel(this);
    line->addWidget(m_image);
    line->addWidget(m_text);
}

void SymbolLabel::set(const QString& text, const QString& symbol, const QColor& color) {
    m_symbol = symbol;
    m_color = color;
    m_text->setText(text);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, color);
    m_text->setPalette(palette);
    // The symbol takes its size from this widget's font at the time of the call, so setFont()
    // belongs before set().
    const double size = font().pointSizeF() > 0 ? font().pointSizeF() : 10;
    if (!symbol.isEmpty())
        m_image->setPixmap(symbolPixmap(symbol, size, color, devicePixelRatioF()));
    // Without a symbol the old picture stays in the label but is hidden, and the text moves to the
    // front.
    m_image->setVisible(!symbol.isEmpty());
}

QString SymbolLabel::text() const {
    return m_text->text();
}

void followWhileAlive(QObject* owner, std::function<void()> apply) {
    // The pointer turns null when the owner is destroyed, and any later run does nothing. That is
    // why `apply` may hold the owner as a plain pointer, as boundToggle() does.
    keepObserving([guard = QPointer<QObject>(owner), apply = std::move(apply)] {
        if (guard) apply();
    });
}

QCheckBox* boundToggle(std::function<bool()> read, std::function<void(bool)> write,
                       QWidget* parent) {
    auto* toggle = new QCheckBox(parent);
    followWhileAlive(toggle, [toggle, read = std::move(read)] {
        const bool on = read();
        // Blocks toggled while the box is set from the value; otherwise each value read would be
        // written straight back. Only changes made elsewhere, such as the user's click, reach
        // `write`.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(on);
    });
    // With the toggle as context object the connection ends together with it.
    QObject::connect(toggle, &QCheckBox::toggled, toggle, std::move(write));
    return toggle;
}

SettingsSection::SettingsSection(const QString& header, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Without a header m_header stays null, and setHeaderAccessory() then does nothing.
    if (!header.isEmpty()) {
        m_header = new QLabel(header, this);
        m_header->setObjectName(QStringLiteral("settingsSectionHeader"));
        QFont font = m_header->font();
        font.setBold(true);
        m_header->setFont(font);
        m_header->setContentsMargins(kRowInset, 0, 0, 0);
        column->addWidget(m_header);
    }
    m_group = new QFrame(this);
    m_group->setObjectName(QStringLiteral("settingsGroup"));
    // A rounded group slightly set off from the window's background.
    m_group->setStyleSheet(QStringLiteral(
        "QFrame#settingsGroup { background: palette(base); border: 1px solid palette(midlight);"
        " border-radius: 8px; }"));
    m_rows = new QVBoxLayout(m_group);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(m_group);
}

QWidget* SettingsSection::insertRow(QWidget* row) {
    // Only rows after the first get a line above them, so three rows make five items in the
    // layout.
    if (m_rows->count() > 0) {
        auto* line = new RowSeparator(row);
        m_rows->addWidget(line);
        // Set only after the layout has given the line a parent, as a parentless widget would open
        // as a window. isHidden() is asked because isVisible() is false for every row until the
        // window shows.
        line->setVisible(!row->isHidden());
    }
    m_rows->addWidget(row);
    return row;
}

QWidget* SettingsSection::addRow(const QString& label, QWidget* control) {
    auto* row = new QWidget(m_group);
    row->setObjectName(QStringLiteral("settingsRow"));
    row->setMinimumHeight(kRowHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(kRowInset, 4, kRowInset, 4);
    auto* text = new QLabel(label, row);
    text->setObjectName(QStringLiteral("settingsRowLabel"));
    text->setWordWrap(true);
    // The label takes the spare width and wraps, while the control keeps its own size at the edge.
    // Without a control the label has the whole row.
    line->addWidget(text, 1);
    if (control) {
        control->setParent(row);
        line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
        // Ties the label to its control for keyboard shortcuts and assistive technology.
        text->setBuddy(control);
    }
    return insertRow(row);
}

QWidget* SettingsSection::addRow(QWidget* content, bool insets) {
    auto* row = new QWidget(m_group);
    row->setObjectName(QStringLiteral("settingsRow"));
    // Without insets the row has neither margins nor a minimum height, so the content reaches the
    // group's edges and sets the height alone.
    row->setMinimumHeight(insets ? kRowHeight : 0);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(insets ? QMargins(kRowInset, 4, kRowInset, 4) : QMargins());
    content->setParent(row);
    line->addWidget(content, 1);
    return insertRow(row);
}

QWidget* SettingsSection::addTilesRow(PreviewHost* tiles) {
    // The side inset goes to the tiles instead of the row's margins.
    tiles->setSideRoom(kRowInset);
    return addRow(tiles, false);
}

void SettingsSection::setHeaderAccessory(QWidget* accessory) {
    if (!m_header) return;
    auto* column = static_cast<QVBoxLayout*>(layout());
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("settingsSectionHeaderLine"));
    auto* row = new QHBoxLayout(line);
    // No left margin here: the header label already carries its own row inset.
    row->setContentsMargins(0, 0, kRowInset, 0);
    // The layout hands back the item that held the header; it is ours to delete.
    delete column->replaceWidget(m_header, line);
    // replaceWidget() changes only the layout, so the header is moved into the new line by hand.
    m_header->setParent(line);
    row->addWidget(m_header, 0, Qt::AlignVCenter);
    row->addStretch(1);
    accessory->setParent(line);
    row->addWidget(accessory, 0, Qt::AlignVCenter);
}

QLabel* SettingsSection::footer() {
    // Made on first use, so a section without a footnote has no empty label and no extra gap.
    // Added last, it sits below the group.
    if (!m_footer) {
        m_footer = settingsFootnote(QString(), this);
        m_footer->setContentsMargins(kRowInset, 0, kRowInset, 0);
        static_cast<QVBoxLayout*>(layout())->addWidget(m_footer);
    }
    return m_footer;
}

void SettingsSection::setFooter(const QString& text) {
    footer()->setText(text);
}

SettingsForm::SettingsForm(QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("settingsForm"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a tab stop of its own: Tab goes from control to control, and the form scrolls to
    // the one that takes the focus.
    setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(kSectionGap);
    // Takes up the spare height, so a few sections stay at the top of a tall window.
    m_column->addStretch(1);
    // The scroll area takes ownership of the content, which had no parent until now. Its layout is
    // in place first, as QScrollArea expects.
    setWidget(content);
    // The wheel scrolls the form; a slider or pop-up takes it once the user chose it.
    WheelGuard::install(this);
}

// With two sections the column holds three items, so the new one goes in at index 2 and the
// stretch stays last. An empty footer text creates no footnote.
SettingsSection* SettingsForm::addSection(const QString& header, const QString& footer) {
    auto* section = new SettingsSection(header, widget());
    if (!footer.isEmpty()) section->setFooter(footer);
    // Before the closing stretch.
    m_column->insertWidget(m_column->count() - 1, section);
    return section;
}

} // namespace velmora
