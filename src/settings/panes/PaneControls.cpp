/*
 * Builds a picker of two exclusive buttons for a boolean setting, and a green state label. The
 * picker's button ids carry the value, 0 for false and 1 for true: get decides which one is
 * checked, and a click hands its id back through set.
 */
#include "settings/panes/PaneControls.h"

#include "ui/Symbols.h"
#include "ui/SystemColors.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace velmora {

SegmentedPicker::SegmentedPicker(const QString& falseText, const QString& trueText,
                                 std::function<bool()> get, std::function<void(bool)> set,
                                 QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
    , m_set(std::move(set)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    int id = 0;
    for (const QString& text : {falseText, trueText}) {
        auto* button = new QPushButton(text, this);
        button->setCheckable(true);
        button->setObjectName(id == 0 ? QStringLiteral("segmentFalse")
                                      : QStringLiteral("segmentTrue"));
        m_group->addButton(button, id++);
        line->addWidget(button);
    }
    m_group->setExclusive(true);
    followWhileAlive(this, [this, get = std::move(get)] {
        const bool on = get();
        // Keeps the group silent while the stored value is being shown.
        const QSignalBlocker blocker(m_group);
        m_group->button(on ? 1 : 0)->setChecked(true);
    });
    // idClicked comes from clicks and not from setChecked, so showing a value does not write it.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { m_set(id == 1); });
}

bool SegmentedPicker::value() const {
    return m_group->checkedId() == 1;
}

void SegmentedPicker::choose(bool value) {
    // Goes through click() so that set runs as it does for the user, even if the segment is
    // already chosen.
    m_group->button(value ? 1 : 0)->click();
}

SymbolLabel* grantedLabel(const QString& text, QWidget* parent) {
    auto* label = new SymbolLabel(parent);
    label->set(text, QStringLiteral("checkmark.circle.fill"), SystemColors::green());
    return label;
}

} // namespace velmora
