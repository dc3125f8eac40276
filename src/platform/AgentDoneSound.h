// The app's one player of short named sounds: the agents' done sounds, the meeting
// sound, the timer alarm and the previews of the sound pickers.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmora {

class SystemSound;
class SystemSounds;

struct AgentDoneSound {
    AgentDoneSound() = delete;

    // Plays the alert tone or system sound of that name, "Glass" when the name matches
    // no sound, starting it over when it is still sounding. An empty name plays nothing.
    static void play(const QString& name);

    // The names a sound picker offers: the alert tones present when first read, then
    // every classic sound. Fixed from the first read on.
    static const QStringList& available();
    // The name of the sound that play(name) sounds: the name itself, or "Glass" when
    // no sound has that name. Empty for an empty name.
    static QString playedName(const QString& name);

    // Where sounds come from (the platform's when null). Forgets the sound objects and the
    // list made from the previous source. Main thread only, like everything here.
    static void useSystemSounds(SystemSounds* sounds);

private:
    static std::optional<QString> toneURL(const QString& name);
    static std::shared_ptr<SystemSound> sound(const QString& name);
};

} // namespace velmora
