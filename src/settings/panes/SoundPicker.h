// The panes' picker of a named sound: "None" (the empty name), then every name the
// sound player offers. A change of the bound value while the picker exists plays the
// new sound, whoever made it; showing the picker plays nothing.
#pragma once

#include <QComboBox>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class SoundPicker final : public QComboBox {
    Q_OBJECT
public:
    SoundPicker(QString title, std::function<QString()> get, std::function<void(QString)> set,
                QWidget* parent = nullptr);

    // The label the pane shows at the row's leading edge.
    const QString& title() const { return m_title; }
    // The chosen entry's name. A stored name missing from the sound player's list is
    // offered too, named with the sound it plays ("Droplet (plays Glass)").
    std::optional<QString> chosenName() const;
    // Chooses an entry by its name ("" for None), as the user would.
    void choose(const QString& name);

private:
    QString m_title;
    std::function<void(QString)> m_set;
    std::optional<QString> m_seen;
    void offer(const QString& name);
};

} // namespace velmora
