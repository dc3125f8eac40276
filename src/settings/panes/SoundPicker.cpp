#include "settings/panes/SoundPicker.h"

#include "platform/AgentDoneSound.h"
#include "settings/SettingsForm.h"

#include <QSignalBlocker>

namespace velmora {

SoundPicker::SoundPicker(QString title, std::function<QString()> get,
                         std::function<void(QString)> set, QWidget* parent)
    : QComboBox(parent)
    , m_title(std::move(title))
    , m_set(std::move(set)) {
    addItem(tr("None"), QString());
    insertSeparator(count());
    for (const QString& name : AgentDoneSound::available())
        addItem(name, name);

    followWhileAlive(this, [this, get = std::move(get)] {
        const QString name = get();
        {
            const QSignalBlocker blocker(this);
            if (!name.isEmpty() && findData(name) < 0) offer(name);
            setCurrentIndex(findData(name));
        }
        // The first reading is the picker being shown: no sound for that.
        if (m_seen && *m_seen != name) AgentDoneSound::play(name);
        m_seen = name;
    });
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QVariant data = itemData(index);
        if (data.isValid()) m_set(data.toString());
    });
}

// A stored name that the list does not hold (a default alert tone this system lacks)
// gets an entry of its own, first among the sounds, that says which sound it plays.
void SoundPicker::offer(const QString& name) {
    const QString played = AgentDoneSound::playedName(name);
    const QString text =
        played == name ? name : tr("%1 (plays %2)").arg(name, played);
    insertItem(2, text, name);
}

std::optional<QString> SoundPicker::chosenName() const {
    if (currentIndex() < 0) return std::nullopt;
    return currentData().toString();
}

void SoundPicker::choose(const QString& name) {
    const int index = findData(name);
    if (index < 0) return;
    setCurrentIndex(index);
    Q_EMIT activated(index);
}

} // namespace velmora
