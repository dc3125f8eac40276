// The settings panes' shared form: a scrolling column of grouped sections (an optional
// header above, rounded group of rows, a footnote below), rows with the label at the
// leading edge and the control at the trailing edge, and the footnote style.
#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QPixmap;
class QVBoxLayout;

namespace velmora {

class PreviewHost;

// The platform's callout text style: a little smaller than the body text.
QFont calloutFont(const QFont& body);
// The dimmed (secondary) label colour of the palette.
QColor secondaryTextColor(const QPalette& palette);
// A section footer: callout font, secondary colour, wrapped, at the leading edge, as
// wide as its container.
QLabel* settingsFootnote(const QString& text, QWidget* parent = nullptr);
// A borderless button drawn as a link (the palette's link colour, dimmed when disabled).
QPushButton* settingsLinkButton(const QString& text, QWidget* parent = nullptr);

// A symbol of the app's symbol table drawn as a square image `pointSize` points wide.
QPixmap symbolPixmap(const QString& symbol, double pointSize, const QColor& color,
                     qreal devicePixelRatio = 2);

// A label made of a symbol followed by its text, both in one colour.
class SymbolLabel final : public QWidget {
    Q_OBJECT
public:
    explicit SymbolLabel(QWidget* parent = nullptr);
    void set(const QString& text, const QString& symbol, const QColor& color);
    QString text() const;
    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color; }

private:
    QLabel* m_image = nullptr;
    QLabel* m_text = nullptr;
    QString m_symbol;
    QColor m_color;
};

// Runs `apply` now and again whenever anything observable it read changes, for as long
// as `owner` exists: how a control follows the settings store.
void followWhileAlive(QObject* owner, std::function<void()> apply);

// A switch without a text of its own (its row names it) that shows `read()` and follows
// it, and calls `write` when the user flips it.
QCheckBox* boundToggle(std::function<bool()> read, std::function<void(bool)> write,
                       QWidget* parent = nullptr);

class SettingsSection final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(const QString& header, QWidget* parent = nullptr);

    // A row: `label` at the leading edge, `control` at the trailing edge. Returns the
    // row, which can be disabled or hidden as a whole (its separator hides with it).
    QWidget* addRow(const QString& label, QWidget* control);
    // A row holding `content` across its whole width; `insets` false puts it edge to edge.
    QWidget* addRow(QWidget* content, bool insets = true);
    // A row of choice tiles across its whole width, the tiles inset at the sides as the
    // rows' texts are: the end tiles' focus rings and shadows show in that room instead
    // of being cut off at the row's edges. (The tiles keep their own room above and below.)
    QWidget* addTilesRow(PreviewHost* tiles);
    // The footnote below the group; created on first use.
    QLabel* footer();
    void setFooter(const QString& text);
    QLabel* header() const { return m_header; }
    // Puts `accessory` at the trailing end of the header line (a section with a header).
    void setHeaderAccessory(QWidget* accessory);
    QFrame* group() const { return m_group; }

private:
    QWidget* insertRow(QWidget* row);

    QLabel* m_header = nullptr;
    QFrame* m_group = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_footer = nullptr;
};

class SettingsForm final : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // Appends a section; an empty header shows none.
    SettingsSection* addSection(const QString& header = {}, const QString& footer = {});

private:
    QVBoxLayout* m_column = nullptr;
};

} // namespace velmora
