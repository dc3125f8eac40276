// More for the pane tests: a settings store on a fresh preference domain, sounds that
// play into a log, finding a pane's controls by name, and what is on screen once the
// pane is.
#pragma once

#include "platform/AgentDoneSound.h"
#include "core/AppSettings.h"
#include "core/PreferenceDomain.h"
#include "fakes/FakeSystemSounds.h"
#include "settings/PaneTestSupport.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::test {

struct SettingsStore {
    PreferenceDomain domain;
    AppSettings settings{domain};
};

// The classic sounds, played into a log instead of the speakers, while it exists.
struct FakeSounds {
    FakeSounds() {
        for (const char* name : {"Glass", "Pop", "Ping", "Tink", "Purr", "Hero", "Bottle",
                                 "Submarine", "Blow", "Funk", "Frog", "Morse", "Sosumi", "Basso"})
            sounds.names.insert(QString::fromLatin1(name));
        AgentDoneSound::useSystemSounds(&sounds);
    }
    ~FakeSounds() { AgentDoneSound::useSystemSounds(nullptr); }
    FakeSystemSounds sounds;
};

template <class T = QWidget>
T* control(const QWidget& pane, const QString& name) {
    T* found = pane.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Shown once the pane is: the widget and every holder up to the pane.
inline bool shows(const QWidget* widget, const QWidget& pane) {
    return widget && widget->isVisibleTo(&pane);
}

// Every label text of the pane that is on screen, in creation order.
inline QStringList visibleTexts(const QWidget& pane) {
    QStringList texts;
    for (const QLabel* label : pane.findChildren<QLabel*>())
        if (shows(label, pane) && !label->text().isEmpty()) texts << label->text();
    for (const QAbstractButton* button : pane.findChildren<QAbstractButton*>())
        if (shows(button, pane) && !button->text().isEmpty()) texts << button->text();
    return texts;
}

} // namespace velmora::test
