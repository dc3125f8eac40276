// The app's preference domain: a typed key-value store saved as JSON.
//
// Values keep their type: Boolean, integer, double, string, date, data, array and
// dictionary (arrays and dictionaries nest). What is read back is exactly what was
// written. The file is written atomically on the main loop's next turn after a change
// (and at once by synchronize() or on destruction) and replaces the file only when
// complete. A damaged file is moved aside, never deleted, and the domain starts empty; a
// file that cannot be opened or read is left alone and not written this session; a failed
// write leaves the old file, is logged once and the values stay in memory.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace velmora {

class PreferenceDomain {
public:
    // An in-memory domain that never touches a file (for tests).
    PreferenceDomain();
    // A domain saved in `filePath`; reads the file now.
    explicit PreferenceDomain(QString filePath);
    ~PreferenceDomain();
    PreferenceDomain(const PreferenceDomain&) = delete;
    PreferenceDomain& operator=(const PreferenceDomain&) = delete;

    static constexpr const char* bundleIdentifier = "com.tarrow.velmora";
    // Far past any real preference file; a larger one is moved aside like a damaged one.
    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;
    // ~/.config/Velmora/com.tarrow.velmora.json (under XDG_CONFIG_HOME).
    static QString standardFilePath();

    // The stored value, or an invalid QVariant when the key is absent.
    QVariant object(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;   // Booleans only
    std::optional<qint64> integer(const QString& key) const; // integers, whole doubles
    std::optional<double> number(const QString& key) const;  // integers and doubles
    std::optional<QString> string(const QString& key) const; // strings only
    std::optional<QDateTime> date(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QVariantList> array(const QString& key) const;
    std::optional<QVariantMap> dictionary(const QString& key) const;

    // Stores a value of a supported type (others are refused with a warning); an
    // invalid or null QVariant removes the key.
    void set(const QVariant& value, const QString& key);
    void removeObject(const QString& key);
    QStringList keys() const;

    // Writes pending changes now. False when the write failed (values stay in memory).
    bool synchronize();

    const QString& filePath() const { return m_path; }
    // Expires with the domain: work that may finish after it (a child process, a bus
    // call) checks it before touching the domain.
    std::weak_ptr<const void> lifetime() const { return m_life; }
    // True when the file was there but could not be opened or read (no permission, an
    // I/O error): the domain runs on defaults and never writes the file this session.
    bool fileUnread() const { return m_unread; }

    // The standard textual description used by the bug report: a Boolean reads "1" or
    // "0", dates "yyyy-MM-dd HH:mm:ss +0000", arrays "(a, b)", dictionaries "{k = v; …}".
    static QString describe(const QVariant& value);
    // Normalises a value to the stored types, or gives none when it has no stored form.
    static std::optional<QVariant> normalized(const QVariant& value);

private:
    void removeStaleTemporaryFiles();
    void load();
    void keepUnread(const QString& why);
    void moveAside(const QString& why);
    void scheduleSave();

    QString m_path;
    QVariantMap m_values;
    // Entries of the file that could not be decoded: written back as they were.
    QJsonObject m_undecoded;
    bool m_dirty = false;
    bool m_saveQueued = false;
    bool m_canSave = true;
    bool m_reportedWriteFailure = false;
    bool m_unread = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace velmora
