// Controls of the settings panes bound to the settings store: each follows its setting
// while it exists (updated with its signals blocked, so it never writes back what it was
// shown) and writes the setting the moment the user changes it.
#pragma once

#include "settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPixmap>
#include <QSignalBlocker>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QButtonGroup;
class QLabel;

namespace velmora {

// A pop-up picker of fixed options; a stored value that is none of them shows no
// choice.
template <class T>
QComboBox* boundPicker(std::vector<std::pair<QString, T>> options, std::function<T()> get,
                       std::function<void(T)> set, QWidget* parent = nullptr) {
    auto* box = new QComboBox(parent);
    for (const auto& option : options)
        box->addItem(option.first);
    followWhileAlive(box, [box, options, get] {
        const T value = get();
        int index = -1;
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i].second == value) index = int(i);
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(index);
    });
    QObject::connect(box, &QComboBox::activated, box, [options, set](int index) {
        if (index >= 0 && std::size_t(index) < options.size())
            set(options[std::size_t(index)].second);
    });
    return box;
}

// A segmented picker between two texts standing for false and true.
class SegmentedPicker final : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(const QString& falseText, const QString& trueText, std::function<bool()> get,
                    std::function<void(bool)> set, QWidget* parent = nullptr);
    // The segment shown as chosen.
    bool value() const;
    // Chooses a segment as the user would.
    void choose(bool value);

private:
    QButtonGroup* m_group = nullptr;
    std::function<void(bool)> m_set;
};

// A symbol followed by a text, both in one colour: a pane's state label ("Allowed",
// "Connected", the visualizer's state).

// The green "checkmark.circle.fill" label of a granted or connected state.
SymbolLabel* grantedLabel(const QString& text, QWidget* parent = nullptr);

} // namespace velmora
