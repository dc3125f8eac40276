/*
 * Keeps typed values in memory, keyed by name, and mirrors them to one JSON file. Construction
 * reads the file through decode(), and what fails there either blocks saving for the session or
 * moves the file aside. Each change goes through normalized(), which reduces it to the types
 * encode() can write, then marks the domain dirty and asks for a save. Saves requested on the main
 * thread are merged into one queued call of synchronize(), which rewrites the whole file;
 * destruction flushes what is still pending. The typed getters only read the map in memory, never
 * the file.
 */
#include "core/PreferenceDomain.h"

#include "core/AtomicFile.h"
#include "core/BoundedRead.h"
#include "core/Log.h"
#include "core/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <mutex>

#include <cerrno>

#include <sys/stat.h>

namespace velmora {

namespace {

// Written into each saved file and compared by load(): if this text changes, existing files no
// longer match and are moved aside as foreign.
constexpr auto kFormat = "com.tarrow.velmora.preferences";

// Each stored value is a one-key object naming its type, so that types survive JSON:
// {"bool": true}, {"int": 5}, {"double": 0.12}, {"string": "…"}, {"date": "ISO"},
// {"data": "base64"}, {"array": […]}, {"dict": {…}}.
QJsonValue encode(const QVariant& v) {
    // The cases are the types normalized() produces, so a type added there needs a case here, in
    // decode() and in describe().
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QJsonObject{{"bool", v.toBool()}};
    case QMetaType::LongLong:
        return QJsonObject{{"int", v.toLongLong()}};
    case QMetaType::Double: {
        double d = v.toDouble();
        // JSON has no number for NaN or the infinities, so they travel as strings under the same
        // tag and decode() turns them back.
        if (std::isnan(d)) return QJsonObject{{"double", "nan"}};
        if (std::isinf(d)) return QJsonObject{{"double", d > 0 ? "inf" : "-inf"}};
        return QJsonObject{{"double", d}};
    }
    case QMetaType::QString:
        return QJsonObject{{"string", v.toString()}};
    case QMetaType::QDateTime:
        // Milliseconds are written because the plain ISO format would drop them, and the value
        // read back would differ from the one stored.
        return QJsonObject{{"date", v.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QByteArray:
        return QJsonObject{{"data", QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : v.toList())
            array.append(encode(element));
        return QJsonObject{{"array", array}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject dict;
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            dict.insert(it.key(), encode(it.value()));
        return QJsonObject{{"dict", dict}};
    }
    default:
        // A null is not a one-key object, so decode() would refuse it on the next start; values
        // that came through normalized() don't get here.
        return QJsonValue();
    }
}

// Gives none unless the tag is known and the JSON type fits it: {"bool": 1} fails. One bad element
// fails the whole array or dictionary around it, so load() keeps or rejects a stored key as a
// unit. The depth limit bounds the recursion on a deeply nested file: the outermost value has
// depth 0, and anything at depth 65 is refused.
std::optional<QVariant> decode(const QJsonValue& json, int depth = 0) {
    if (!json.isObject() || depth > 64) return std::nullopt;
    const QJsonObject object = json.toObject();
    if (object.size() != 1) return std::nullopt;
    const QString tag = object.begin().key();
    const QJsonValue value = object.begin().value();
    if (tag == "bool" && value.isBool()) return QVariant(value.toBool());
    if (tag == "int" && value.isDouble()) {
        // Qt's JSON keeps whole numbers as 64-bit integers apart from doubles, and the variant
        // shows which it was: 5 arrives as LongLong and is taken, 5.5 arrives as Double and is
        // refused rather than rounded.
        QVariant n = value.toVariant();
        if (n.typeId() == QMetaType::LongLong) return QVariant(n.toLongLong());
        return std::nullopt;
    }
    if (tag == "double") {
        if (value.isDouble()) return QVariant(value.toDouble());
        // A value that is not a string gives an empty one here, which matches none of the names
        // and ends as undecodable.
        const QString s = value.toString();
        if (s == "nan") return QVariant(std::nan(""));
        if (s == "inf" || s == "-inf") return QVariant(s == "inf" ? HUGE_VAL : -HUGE_VAL);
        return std::nullopt;
    }
    if (tag == "string" && value.isString()) return QVariant(value.toString());
    if (tag == "date" && value.isString()) {
        QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!date.isValid()) return std::nullopt;
        return QVariant(date.toUTC());
    }
    if (tag == "data" && value.isString()) {
        // By default Qt skips characters that are not base64 and returns what is left; aborting
        // makes a corrupted entry undecodable instead of silently altered.
        auto result = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        if (!result) return std::nullopt;
        return QVariant(*result);
    }
    if (tag == "array" && value.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : value.toArray()) {
            auto decoded = decode(element, depth + 1);
            if (!decoded) return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (tag == "dict" && value.isObject()) {
        QVariantMap map;
        const QJsonObject dict = value.toObject();
        for (auto it = dict.begin(); it != dict.end(); ++it) {
            auto decoded = decode(it.value(), depth + 1);
            if (!decoded) return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

// Uses the fewest digits that still read back as the same double, so 0.1 gives "0.1" and not a
// long tail of digits.
QString describeNumber(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Leaves the path empty, which is what scheduleSave() and synchronize() test before going near a
// file.
PreferenceDomain::PreferenceDomain() = default;

PreferenceDomain::PreferenceDomain(QString filePath)
    : m_path(std::move(filePath)) {
    removeStaleTemporaryFiles();
    load();
}

// Writes a change whose queued save has not run yet. The members, m_life among them, go after this
// body, so that queued call then finds the domain expired and does nothing.
PreferenceDomain::~PreferenceDomain() {
    synchronize();
}

QString PreferenceDomain::standardFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Velmora/" +
           bundleIdentifier + ".json";
}

// A save that was killed halfway leaves its temporary file beside the file (AtomicFile.h);
// those of our own file go, found by the writer's marker, so that a copy the user keeps
// beside the file ("….json.backup") is never taken for one.
void PreferenceDomain::removeStaleTemporaryFiles() {
    removeInterruptedWrites(m_path);
}

// Sorts the outcome three ways. No file leaves the domain empty and able to save. A file that
// can't be reached goes to keepUnread(), which turns saving off. A file that was read but makes no
// sense goes to moveAside(), which frees the path so that saving can go on.
void PreferenceDomain::load() {
    // Only a file that is not there is "no file": a folder that cannot be searched hides
    // whether there is one, and a first-run setup would then write over the user's
    // preferences once the folder opens again.
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0) {
        // ENOTDIR means that a part of the path above the file is not a folder, so the file can't
        // exist and this counts as absent, like ENOENT.
        if (errno != ENOENT && errno != ENOTDIR) keepUnread(qt_error_string(errno));
        return;
    }
    // Opened without waiting: a FIFO in the file's place would hold the start for good.
    QFile file;
    if (auto opened = openRegular(file, m_path, info); !opened) {
        keepUnread(opened.error());
        return;
    }
    const auto bytes = readBounded(file, maximumFileSize);
    // Taken before close(), which resets the file's error. It separates a failing device, where
    // the file may be intact, from content that was refused, such as a file over the size limit.
    const bool deviceError = file.error() != QFileDevice::NoError;
    file.close();
    if (!bytes && deviceError) {
        keepUnread(bytes.error());
        return;
    }
    if (!bytes) {
        moveAside(QStringLiteral("it cannot be read (%1)").arg(bytes.error()));
        return;
    }
    QJsonParseError error{};
    // An empty file is a parse error as well, so it is moved aside and not taken for an empty set
    // of preferences.
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        moveAside(QStringLiteral("it is not valid JSON (%1 at offset %2)")
                      .arg(error.errorString())
                      .arg(error.offset));
        return;
    }
    const QJsonObject root = document.object();
    // A document that is an array gives an empty root object, hence the separate isObject() test.
    // The version written by synchronize() is not consulted.
    if (!document.isObject() || root.value("format").toString() != kFormat ||
        !root.value("values").isObject()) {
        moveAside(QStringLiteral("it is not a preference file"));
        return;
    }
    const QJsonObject values = root.value("values").toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (auto decoded = decode(it.value()))
            m_values.insert(it.key(), *decoded);
        else {
            qCWarning(lcPreferences) << "Ignoring the undecodable value of" << it.key() << "in"
                                     << m_path << "(kept in the file as it is)";
            // A key sits either here or in m_values, not in both; set() and removeObject() keep it
            // so. The getters and keys() don't see these entries.
            m_undecoded.insert(it.key(), it.value());
        }
    }
}

// A file that cannot be opened or read (no permission, an I/O error) is not damaged: it
// may read again once the cause is gone, so it is neither moved nor written over.
void PreferenceDomain::keepUnread(const QString& why) {
    // Both flags are set before the early return below, so a second domain on the same path is
    // also kept from saving even though nothing more is logged.
    m_canSave = false;
    m_unread = true;
    // Said once a run, though a start opens the file more than once.
    static std::mutex lock;
    // Shared by all domains in the process, hence the mutex; it is keyed by path, so another
    // unreadable file still gets its own message.
    static QSet<QString> reported;
    {
        std::lock_guard guard(lock);
        if (reported.contains(m_path)) return;
        reported.insert(m_path);
    }
    qCCritical(lcPreferences).noquote()
        << QStringLiteral("The preference file %1 cannot be read (%2); running with default "
                          "preferences and leaving the file as it is. Changes will not be saved "
                          "this session.")
               .arg(m_path, why);
}

void PreferenceDomain::moveAside(const QString& why) {
    const QString stem =
        m_path + ".damaged-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss");
    QString aside = stem;
    // Two files set aside within the same second would share a name, so the second gets "-2", the
    // next "-3" and so on.
    for (int n = 2; QFile::exists(aside); ++n)
        aside = stem + "-" + QString::number(n);
    // QFile::rename() refuses to replace an existing file. If the copy succeeds but the original
    // can't be removed, this counts as a failure and saving is turned off, since the damaged file
    // still occupies the path.
    if (QFile::rename(m_path, aside) || (QFile::copy(m_path, aside) && QFile::remove(m_path))) {
        qCWarning(lcPreferences).noquote()
            << QStringLiteral("The preference file %1 was moved to %2 because %3; starting with "
                              "empty preferences.")
                   .arg(m_path, aside, why);
        return;
    }
    // Never overwrite what could not be kept: run on in memory only.
    m_canSave = false;
    qCCritical(lcPreferences).noquote()
        << QStringLiteral("The preference file %1 is damaged because %2 and could not be moved "
                          "aside; preferences will not be saved this session.")
               .arg(m_path, why);
}

// An absent key gives an invalid QVariant, whose type matches none that the typed getters test
// for, so they give none without a separate check.
QVariant PreferenceDomain::object(const QString& key) const {
    return m_values.value(key);
}

// Tests the stored type instead of letting QVariant convert: an integer 1 or a string "true" gives
// none, not true.
std::optional<bool> PreferenceDomain::boolean(const QString& key) const {
    QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return std::nullopt;
}

std::optional<qint64> PreferenceDomain::integer(const QString& key) const {
    QVariant v = object(key);
    if (v.typeId() == QMetaType::LongLong) return v.toLongLong();
    if (v.typeId() == QMetaType::Double) {
        double d = v.toDouble();
        // The bound lies just under 2^63 (about 9.223e18), beyond which the cast would be
        // undefined. So 3.0 gives 3, while 3.5, an infinity and 1e19 give none.
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.2e18) return qint64(d);
    }
    return std::nullopt;
}

std::optional<double> PreferenceDomain::number(const QString& key) const {
    QVariant v = object(key);
    // Integers beyond 2^53 may be rounded on the way to a double: 9007199254740993 comes back as
    // 9007199254740992.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong) return v.toDouble();
    return std::nullopt;
}

std::optional<QString> PreferenceDomain::string(const QString& key) const {
    QVariant v = object(key);
    if (v.typeId() == QMetaType::QString) return v.toString();
    return std::nullopt;
}

std::optional<QDateTime> PreferenceDomain::date(const QString& key) const {
    QVariant v = object(key);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    return std::nullopt;
}

std::optional<QByteArray> PreferenceDomain::data(const QString& key) const {
    QVariant v = object(key);
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return std::nullopt;
}

std::optional<QVariantList> PreferenceDomain::array(const QString& key) const {
    QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantList) return v.toList();
    return std::nullopt;
}

std::optional<QVariantMap> PreferenceDomain::dictionary(const QString& key) const {
    QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantMap) return v.toMap();
    return std::nullopt;
}

// Folds the integer types into LongLong, float into double and string lists into variant lists, so
// the getters and encode() have one type to test for each kind. Containers are rebuilt element by
// element, and a single element without a stored form, an invalid QVariant included, refuses the
// whole container.
std::optional<QVariant> PreferenceDomain::normalized(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
        return QVariant(value.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        // A larger value would wrap to a negative number: 9223372036854775807 is kept, one more is
        // refused.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
        return QVariant(value.toLongLong());
    }
    case QMetaType::Float:
        return QVariant(double(value.toFloat()));
    case QMetaType::QDateTime:
        if (!value.toDateTime().isValid()) return std::nullopt;
        // Only the instant is kept; the original time zone is not, so date() returns UTC.
        return QVariant(value.toDateTime().toUTC());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant& element : value.toList()) {
            auto n = normalized(element);
            if (!n) return std::nullopt;
            list.append(*n);
        }
        return QVariant(list);
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it) {
            auto n = normalized(it.value());
            if (!n) return std::nullopt;
            map.insert(it.key(), *n);
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

void PreferenceDomain::set(const QVariant& value, const QString& key) {
    if (!value.isValid() || value.isNull()) {
        removeObject(key);
        return;
    }
    auto stored = normalized(value);
    // A refusal leaves the value already stored under the key untouched and asks for no save.
    if (!stored) {
        qCWarning(lcPreferences) << "Refusing to store a value of type" << value.typeName()
                                 << "under" << key;
        return;
    }
    m_values.insert(key, *stored);
    // The new value replaces an entry that could not be decoded. This and the insert come before
    // scheduleSave(), which may write the file at once.
    m_undecoded.remove(key);
    scheduleSave();
}

void PreferenceDomain::removeObject(const QString& key) {
    // An undecodable entry counts as present, so removing its key reaches the file too. A key
    // found in neither place causes no write.
    const bool had = m_values.remove(key) > 0 || m_undecoded.contains(key);
    m_undecoded.remove(key);
    if (had) scheduleSave();
}

// In ascending order, as QMap keeps them.
QStringList PreferenceDomain::keys() const {
    return m_values.keys();
}

void PreferenceDomain::scheduleSave() {
    // Set before any return: synchronize() skips the write without it, and when a save is already
    // queued that save picks up this change too. Ten calls of set() in one turn of the main loop
    // thus cost one write.
    m_dirty = true;
    if (m_path.isEmpty() || m_saveQueued) return;
    if (!isMainThread()) {
        // Off the main thread the save happens within the caller's own call, so set() and
        // removeObject() can block on the disk there.
        synchronize();
        return;
    }
    m_saveQueued = true;
    // The lambda holds a weak copy because the domain may be gone when it runs; it has to test
    // that before touching any member through `this`.
    std::weak_ptr<int> life = m_life;
    postToMain([this, life] {
        if (life.expired()) return;
        // Cleared whether or not the write succeeds, or later changes would find a save still
        // marked as queued and none would be posted again.
        m_saveQueued = false;
        synchronize();
    });
}

bool PreferenceDomain::synchronize() {
    // With nothing pending this is a success even when saving is turned off; false comes back only
    // while there are changes that did not reach the file.
    if (m_path.isEmpty() || !m_dirty) return true;
    if (!m_canSave) return false;
    // Starts from the undecoded entries and lays the live values over them, so the rewritten file
    // loses neither.
    QJsonObject values = m_undecoded;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        values.insert(it.key(), encode(it.value()));
    const QJsonObject root{{"format", kFormat}, {"version", 1}, {"values", values}};

    // The folder may not exist before the first save. The file itself is readable and writable by
    // its owner only (0600).
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const auto written = writeFileAtomically(
        m_path, QJsonDocument(root).toJson(QJsonDocument::Indented), {.mode = 0600});
    if (!written) {
        // Saves come with every change: one line until a save succeeds again.
        if (!m_reportedWriteFailure)
            qCWarning(lcPreferences).noquote()
                << QStringLiteral("Cannot write preferences to %1: %2; the file was left as it "
                                  "was and changes are kept in memory.")
                       .arg(m_path, written.error());
        // m_dirty stays set on this path, so the next change, an explicit call or the destructor
        // tries again with everything accumulated so far; no timer retries.
        m_reportedWriteFailure = true;
        return false;
    }
    m_reportedWriteFailure = false;
    m_dirty = false;
    return true;
}

// Meant for reading, not for parsing back: strings carry no quotes, so the string "1", the integer
// 1 and true all come out as 1, and dates lose their milliseconds.
QString PreferenceDomain::describe(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? "1" : "0";
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        return describeNumber(v.toDouble());
    case QMetaType::QString:
        return v.toString();
    case QMetaType::QDateTime:
        return v.toDateTime().toUTC().toString("yyyy-MM-dd HH:mm:ss") + " +0000";
    case QMetaType::QByteArray:
        // Lowercase hex without separators: the bytes 1 and 255 give "<01ff>".
        return "<" + QString::fromLatin1(v.toByteArray().toHex()) + ">";
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& element : v.toList())
            parts << describe(element);
        return "(" + parts.join(", ") + ")";
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = v.toMap();
        // QMap iterates in key order, so equal dictionaries give equal text: b = 2 and a = 1 read
        // "{a = 1; b = 2}" whichever was inserted first.
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << it.key() + " = " + describe(it.value());
        return "{" + parts.join("; ") + "}";
    }
    default:
        return v.toString();
    }
}

} // namespace velmora
