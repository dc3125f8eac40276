#pragma once

#include "platform/SystemSounds.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace velmora::test {

// System sounds that a test names. Every play and stop is written to `log` as
// "play <sound>" / "stop <sound>", where a named sound is its name and a file sound is
// "file:<file name>".
class FakeSystemSounds final : public SystemSounds {
public:
    QSet<QString> names;
    std::optional<QString> toneFolder;
    QStringList log;
    // How often the system was asked for each named sound.
    QMap<QString, int> lookups;

    std::shared_ptr<SystemSound> named(const QString& name) override {
        ++lookups[name];
        if (!names.contains(name)) return nullptr;
        return std::make_shared<Sound>(log, name);
    }
    // An empty file stands for one that cannot be opened.
    std::shared_ptr<SystemSound> fromFile(const QString& path) override {
        QFileInfo file(path);
        if (!file.exists() || file.size() == 0) return nullptr;
        return std::make_shared<Sound>(log, "file:" + file.fileName());
    }
    std::optional<QString> alertToneFolder() const override { return toneFolder; }

    QStringList plays() const { return log.filter(QRegularExpression("^play ")); }

private:
    class Sound final : public SystemSound {
    public:
        Sound(QStringList& log, QString label)
            : m_log(log)
            , m_label(std::move(label)) {}
        void play() override { m_log << "play " + m_label; }
        void stop() override { m_log << "stop " + m_label; }

    private:
        QStringList& m_log;
        QString m_label;
    };
};

} // namespace velmora::test
