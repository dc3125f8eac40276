/*
 * Puts together a plain-text bug report and delivers it by web request, saved file or mail.
 * Sources::current() collects facts about the app and computer, make() renders them with the
 * user's note and settings, then runs the journal command and appends its output. The finished
 * string is what send() and save() take, while mail() only refers to a file already saved. Facts
 * that can't be read become placeholders or are left out, so a report still comes about. The log
 * heading ties the steps together: header() writes it last and body() searches for it when
 * shortening.
 */
#include "settings/BugReport.h"

#include "BuildNumber.h"

#include "core/AppSettings.h"
#include "core/BoundedRead.h"
#include "core/AtomicFile.h"
#include "core/BoundedRead.h"
#include "core/Log.h"
#include "nowplaying/ProcessRunner.h"
#include "platform/Accessibility.h"
#include "platform/FileViewer.h"
#include "platform/MediaKeyTap.h"
#include "platform/UrlOpener.h"
#include "platform/WebTransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <algorithm>
#include <limits>

#ifndef VELMORA_UPDATE_FEED
#define VELMORA_UPDATE_FEED ""
#endif

namespace velmora::BugReport {

namespace {

const QString supportAddress = QStringLiteral("support@tarrow.com");
// Written by header() and looked for by body(), so both must use this constant. Its "3h" has to
// agree with the span given in journalCommand().
const QString logHeading = QStringLiteral("Log (Velmora's own, last 3h)");

// Characters are grapheme clusters: a cut never splits one, so the result stays valid
// UTF-8 however it is cut.
QString firstCharacters(const QString& text, qsizetype count) {
    if (text.size() <= count) return text; // never more clusters than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Running out of boundaries means the text has fewer clusters than asked for, so it is
    // returned whole. For "e", a combining accent and "x", a count of 1 stops at position 2 and
    // keeps the accented letter.
    for (qsizetype i = 0; i < count; ++i)
        if (finder.toNextBoundary() < 0) return text;
    return text.left(finder.position());
}

QString lastCharacters(const QString& text, qsizetype count) {
    if (text.size() <= count) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Walks back from the end: for the same three code units a count of 1 stops at position 2 and
    // returns "x". A count of 0 leaves the finder at the end and gives an empty string, which
    // body() relies on when no room is left.
    finder.toEnd();
    for (qsizetype i = 0; i < count; ++i)
        if (finder.toPreviousBoundary() < 0) return text;
    return text.mid(finder.position());
}

// Each successful step ends one cluster, so an empty text counts 0.
qsizetype characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

// Strict UTF-8: none for bytes that are not.
std::optional<QString> decodeUTF8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the bytes an error, instead of holding it
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a lazy object that does its work when converted to QString, so the
    // conversion must come before hasError() is asked.
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// One invalid byte rejects the whole file, just as a failed open or read does. The callers turn
// that into an empty text and carry on.
std::optional<QString> readUTF8(const QString& path) {
    QFile file;
    if (!openRegularFile(file, path)) return std::nullopt;
    const auto bytes = readBounded(file, 4 * mebibyte);
    if (!bytes) return std::nullopt;
    return decodeUTF8(*bytes);
}

QString underline(QChar c, int length) {
    return QString(length, c);
}

QString displayLine(const Display& d) {
    const QString notch = d.topInset > 0 ? QStringLiteral("notch %1 pt").arg(qint64(d.topInset))
                                         : QStringLiteral("no notch");
    // Six significant digits: 1.25 stays "1.25", and 2 becomes "2" and then "2.0". The test for
    // "e" keeps the suffix off a number in exponent form.
    QString scale = QString::number(d.scale, 'g', 6);
    if (!scale.contains('.') && !scale.contains('e')) scale += QStringLiteral(".0");
    // Sizes lose their fraction in the cast. A 1920 by 1080 display with no inset and scale 2
    // reads "Display: 1920×1080 pt, no notch, scale 2.0".
    return QStringLiteral("Display: %1\u00D7%2 pt, %3, scale %4")
        .arg(qint64(d.width))
        .arg(qint64(d.height))
        .arg(notch, scale);
}

// The set is ordered, so names appear by ascending key code. With no keys known, the sentence ends
// without a colon.
QString heldKeys(const std::set<qint64>& held) {
    QStringList names;
    for (qint64 key : held)
        names << mediaKeyName(key);
    return QStringLiteral("held by another app") +
           (names.isEmpty() ? QString() : QStringLiteral(": ") + names.join(QStringLiteral(", ")));
}

// Ends with the log heading and its underline but no final line break; make() adds that before the
// log. The empty strings in the list become blank lines.
QString header(const AppSettings& settings, const QString& note, const Sources& s) {
    // Trimming serves only this test: a note of nothing but spaces counts as unwritten, while a
    // real one is printed exactly as typed.
    const bool wrote = !note.trimmed().isEmpty();
    QStringList lines;
    lines << QStringLiteral("Velmora bug report") << underline('=', 20) << QString()
          << QStringLiteral("Written: ") + s.now.toUTC().toString(Qt::ISODate) << QString()
          << QStringLiteral("What happened") << underline('-', 13)
          << (wrote ? note : QStringLiteral("(nothing written)")) << QString()
          << QStringLiteral("Velmora") << underline('-', 9)
          << QStringLiteral("Version: ") + s.version
          << QStringLiteral("Running from: ") + s.bundlePath << QString()
          << QStringLiteral("This computer") << underline('-', 13)
          << QStringLiteral("Operating system: ") + s.osVersion;
    // The model line is dropped when unknown, whereas the chip line stays because chip() has a
    // placeholder of its own.
    if (s.model) lines << QStringLiteral("Model: ") + *s.model;
    lines << QStringLiteral("Chip: ") + s.chip;
    for (const Display& display : s.displays)
        lines << displayLine(display);
    lines << QString() << QStringLiteral("Permissions") << underline('-', 11)
          << QStringLiteral("Media keys (volume and brightness in the notch): ") +
                 (s.mediaKeysAllowed ? QStringLiteral("allowed") : heldKeys(s.mediaKeysHeld))
          << QString() << QStringLiteral("Settings") << underline('-', 8)
          << settings.describedForReport() << QString() << QStringLiteral("Crashes")
          << underline('-', 7) << describeCrashes(s.crashFolder) << QString() << logHeading
          << underline('-', 3);
    return lines.join('\n');
}

// No result, invalid UTF-8 and empty output all yield the same sentence; the exit status is not
// consulted.
QString logSection(const std::optional<ProcessRunner::Result>& result) {
    const QString unread = QStringLiteral("(the log could not be read)");
    if (!result) return unread;
    const std::optional<QString> text = decodeUTF8(result->output);
    if (!text || text->isEmpty()) return unread;
    // journalctl prints oldest entries first, so keeping the end keeps the newest ones.
    return lastCharacters(*text, logLimit);
}

} // namespace

// Missing and empty parts are treated alike: "1.2" without a build gives "1.2 (?)".
QString version(const std::optional<QString>& shortVersion, const std::optional<QString>& build) {
    auto part = [](const std::optional<QString>& value) {
        return value && !value->isEmpty() ? *value : QStringLiteral("?");
    };
    return part(shortVersion) + QStringLiteral(" (") + part(build) + ')';
}

std::optional<QString> buildNumber() {
    // QStringLiteral needs the macro to be a string literal, not a bare number.
    const QString build = QStringLiteral(VELMORA_BUILD);
    if (build.isEmpty()) return std::nullopt;
    return build;
}

// Can hand over an empty application version as it is, since the overload above turns it into "?".
// The report, the request header and the mail subject share this text.
QString version() {
    return version(QCoreApplication::applicationVersion(), buildNumber());
}

LogCommand journalCommand() {
    // The kernel keeps 15 characters of an executable's name as its command name.
    const QString command = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15);
    // An absolute path, so PATH has no say in which program runs. The _COMM match goes by name and
    // not by process, so earlier runs within the three hours are included.
    return {QStringLiteral("/usr/bin/journalctl"),
            {QStringLiteral("--user"), QStringLiteral("_COMM=") + command,
             QStringLiteral("--since"), QStringLiteral("-3h"), QStringLiteral("--output"),
             QStringLiteral("short-iso"), QStringLiteral("--no-pager"), QStringLiteral("--quiet")},
            25};
}

QString osVersion(const QString& osReleaseFile) {
    const QStringList lines = readUTF8(osReleaseFile).value_or(QString()).split('\n');
    // Keys form the outer loop, so a usable PRETTY_NAME wins even if NAME stands earlier in the
    // file. Matching at the start of the line keeps "NAME=" from hitting "PRETTY_NAME=".
    for (const QString& key : {QStringLiteral("PRETTY_NAME="), QStringLiteral("NAME=")}) {
        for (const QString& line : lines) {
            if (!line.startsWith(key)) continue;
            QString value = line.mid(key.size()).trimmed();
            // Strips one pair of equal quotes. The length check keeps a lone quote mark from
            // counting as both ends of a pair.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            // An empty value doesn't end the search: the remaining lines and then the other key
            // still get their turn.
            if (!value.isEmpty()) return value;
        }
    }
    return QStringLiteral("?");
}

std::optional<QString> model(const QString& dmiFolder) {
    // Firmware strings of a page at most; sysfs gives each file a page's size.
    constexpr qint64 dmiLimit = 64 * 1024;
    // Every failure comes back as an empty string, so the choices below need only isEmpty().
    // simplified() also removes the line break that ends a sysfs value.
    const auto field = [&](const char* name) {
        QFile file;
        if (!openRegularFile(file, QDir(dmiFolder).filePath(QLatin1String(name)))) return QString();
        const auto bytes = readBounded(file, dmiLimit);
        if (!bytes) return QString();
        return decodeUTF8(*bytes).value_or(QString()).simplified();
    };
    const QString vendor = field("sys_vendor");
    const QString product = field("product_name");
    if (product.isEmpty()) return vendor.isEmpty() ? std::nullopt : std::optional(vendor);
    // Avoids naming the maker twice: "Acme" with "ACME Book 5" gives "ACME Book 5", while "Acme"
    // with "Book 5" gives "Acme Book 5".
    if (vendor.isEmpty() || product.startsWith(vendor, Qt::CaseInsensitive)) return product;
    return vendor + ' ' + product;
}

QString chip(const QString& cpuInfoFile) {
    const QStringList lines = readUTF8(cpuInfoFile).value_or(QString()).split('\n');
    for (const QString& line : lines) {
        // Splits at the first colon, so later colons stay in the value; trimming removes the
        // padding in front of it. The first filled "model name" wins, as the file repeats it for
        // each logical processor.
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != QStringLiteral("model name")) continue;
        const QString value = line.mid(colon + 1).trimmed();
        if (!value.isEmpty()) return value;
    }
    return QStringLiteral("?");
}

// Needs a running QGuiApplication for the screens. The log is only named here as a command, which
// make() runs later.
Sources Sources::current(const Accessibility* mediaKeys) {
    Sources s;
    s.now = QDateTime::currentDateTimeUtc();
    // The BugReport:: prefix is needed: inside this member function the plain name would find the
    // field of Sources, not the function.
    s.version = BugReport::version();
    s.bundlePath = QCoreApplication::applicationFilePath();
    s.osVersion = BugReport::osVersion();
    s.model = BugReport::model();
    s.chip = BugReport::chip();
    for (QScreen* screen : QGuiApplication::screens()) {
        // Linux displays have no camera housing.
        s.displays << Display{double(screen->geometry().width()),
                              double(screen->geometry().height()), 0, screen->devicePixelRatio()};
    }
    // X11 asks no permission for the keys: what can stop them is another program that
    // grabbed them first.
    s.mediaKeysAllowed = !mediaKeys || mediaKeys->isTrusted();
    // The pointer can't be null here, because a null one has already made mediaKeysAllowed true.
    if (!s.mediaKeysAllowed) s.mediaKeysHeld = mediaKeys->heldKeys();
    // Nothing on Linux writes crash reports for the app into its own folder, so this
    // section reads "none recorded" unless someone puts reports there.
    s.crashFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                    QStringLiteral("/DiagnosticReports");
    s.log = journalCommand();
    return s;
}

QString describeCrashes(const QString& folder) {
    const QString none = QStringLiteral("none recorded for Velmora");
    QDir dir(folder);
    // The filter is wide, so folders, hidden entries and broken links are listed too. One whose
    // content can't be read still appears by name, with no text below it.
    QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                                  QDir::Hidden | QDir::System,
                                              QDir::Unsorted);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const QFileInfo& info) {
                                     return !info.fileName().startsWith(QStringLiteral("Velmora"));
                                 }),
                  entries.end());
    if (entries.isEmpty()) return none;
    // An entry without a valid time gets the smallest possible value and so sorts as the oldest.
    auto date = [](const QFileInfo& info) {
        const QDateTime modified = info.lastModified();
        return modified.isValid() ? modified.toMSecsSinceEpoch()
                                  : std::numeric_limits<qint64>::min();
    };
    // Newest first; the stable sort leaves entries of equal time in the order they were listed.
    std::stable_sort(entries.begin(), entries.end(),
                     [&date](const QFileInfo& a, const QFileInfo& b) { return date(a) > date(b); });
    QStringList blocks;
    // At most three reports, or fewer if fewer exist. Their beginnings are kept, unlike the log,
    // which keeps its end.
    for (const QFileInfo& info : entries.mid(0, 3)) {
        const QString text =
            firstCharacters(readUTF8(info.filePath()).value_or(QString()), crashLimit);
        blocks << QStringLiteral("--- ") + info.fileName() + '\n' + text;
    }
    return blocks.join(QStringLiteral("\n\n"));
}

void make(const AppSettings& settings, const QString& note, std::function<void(QString)> done,
          const Sources& sources) {
    // Rendered before the command starts, so the callback owns finished text and holds no
    // reference to the settings, note or sources.
    QString document = header(settings, note, sources);
    ProcessRunner::run(sources.log.executable, sources.log.arguments, sources.log.timeout,
                       [document = std::move(document),
                        done = std::move(done)](std::optional<ProcessRunner::Result> result) {
                           // This line break completes the marker that body() searches for. A
                           // command without a result still reaches done(), with the placeholder
                           // as its log.
                           done(document + '\n' + logSection(result));
                       });
}

// --- Delivery

QString updateFeed() {
    return QStringLiteral(VELMORA_UPDATE_FEED);
}

// A feed with another scheme, without a host or invalid under strict parsing yields no address,
// which send() reports as a failure.
std::optional<QUrl> feedbackAddress(const QString& feed) {
    const QUrl url(feed, QUrl::StrictMode);
    // The scheme as written: QUrl would lower "HTTPS" to "https".
    if (!feed.startsWith(QStringLiteral("https:")) || !url.isValid() ||
        url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    // The last path segment is replaced: "/app/feed.xml" becomes "/app/feedback", and "/feed.xml"
    // or an empty path becomes "/feedback". Host and port carry over, while query and fragment are
    // dropped.
    const qsizetype slash = path.lastIndexOf('/');
    path = (slash >= 0 ? path.left(slash) : QString()) + QStringLiteral("/feedback");
    QUrl address = url;
    address.setPath(path);
    address.setQuery(QString());
    address.setFragment(QString());
    return address;
}

QByteArray body(const QString& report) {
    // bodyLimit counts characters, not bytes of UTF-8. The cheap size test comes first because a
    // text never has more clusters than code units, which spares counting for short reports.
    if (report.size() <= bodyLimit || characterCount(report) <= bodyLimit) return report.toUtf8();
    // Keep everything up to the log and as much of the log's end as still fits.
    const QString marker = '\n' + logHeading + '\n' + underline('-', 3) + '\n';
    // Searching from the end passes over a copy of the heading that stands earlier, for instance
    // in the user's note.
    const qsizetype at = report.lastIndexOf(marker);
    if (at < 0) return lastCharacters(report, bodyLimit).toUtf8();
    const QString head = report.left(at + marker.size());
    // With a limit of 100, a head of 70 characters leaves 30 for the log. A head beyond the limit
    // leaves 0: the log goes, and the head is kept whole.
    const qsizetype room = std::max<qsizetype>(0, bodyLimit - characterCount(head));
    return (head + lastCharacters(report.mid(head.size()), room)).toUtf8();
}

void send(const QString& report, std::function<void(bool)> done, const QString& feed) {
    const std::optional<QUrl> address = feedbackAddress(feed);
    if (!address) {
        // Without an address the answer comes before send() returns, so callers must be ready for
        // done() to run inside the call.
        done(false);
        return;
    }
    WebRequest request;
    request.url = *address;
    request.method = "POST";
    request.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                       {"X-Velmora", version().toUtf8()}};
    request.body = body(report);
    request.transferTimeout = std::chrono::seconds(60);
    WebTransport::shared().send(request, [done = std::move(done)](const WebAnswer& answer) {
        // Success means status 200 exactly; another answer such as 204 counts as a failure.
        done(answer.failure == WebAnswer::Failure::none && answer.status == 200);
    });
}

// Expects the date in UTC, as save() passes it, to match the "Written" line, which is in UTC too.
QString suggestedFileName(const QDate& utcDate) {
    return QStringLiteral("Velmora report ") + utcDate.toString(Qt::ISODate) +
           QStringLiteral(".txt");
}

QString saveFolder() {
    // Qt names ~/Desktop even where the folder was never made; a bare file name would
    // open the dialog in whatever folder the app was started from.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return !desktop.isEmpty() && QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

// An empty string from the dialog means the user cancelled, and save() reads it that way. Another
// chooser has to keep to the same convention.
SaveChooser saveDialog() {
    return [](const QString& suggestedPath) {
        return QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save Bug Report"),
                                            suggestedPath, QStringLiteral("Plain text (*.txt)"));
    };
}

// Three outcomes: the path once written, an empty optional when the user cancels, or the error
// text when writing fails. The shown callback is passed on only after a successful write.
std::expected<std::optional<QString>, QString> save(const QString& report,
                                                    const SaveChooser& choose, FileViewer& viewer,
                                                    std::function<void(bool shown)> shown) {
    const QString name = suggestedFileName(QDateTime::currentDateTimeUtc().date());
    const QString suggested = QDir(saveFolder()).filePath(name);
    const QString path = choose(suggested);
    if (path.isEmpty()) return std::optional<QString>();
    if (auto written = writeFileAtomically(path, report.toUtf8()); !written) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("Couldn't save the bug report to %1: %2").arg(path, written.error());
        return std::unexpected(written.error());
    }
    // Comes after the write because the viewer is asked to select a file that must already exist.
    viewer.activateFileViewerSelecting({QUrl::fromLocalFile(path)}, std::move(shown));
    return path;
}

// A mailto link has no standard field for attachments, so the body asks the user to attach the
// file and gives its path when there is one.
QUrl mailURL(const std::optional<QString>& savedFile) {
    QString text = QStringLiteral("Please attach the report file");
    if (savedFile) text += QStringLiteral(":\n") + *savedFile;
    text += QStringLiteral("\n\nWhat happened:\n");
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Velmora ") + version() +
                                                      QStringLiteral(" \u2014 bug report"));
    query.addQueryItem(QStringLiteral("body"), text);
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(supportAddress);
    // The query is already percent-encoded, with a line break travelling as %0A, so strict mode
    // takes it as written and attempts no repairs.
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// An invalid address never reaches the opener. True reflects the opener's answer for the link, not
// that a mail was sent.
bool mail(const std::optional<QString>& savedFile, UrlOpener& opener) {
    const QUrl url = mailURL(savedFile);
    return url.isValid() && opener.open(url);
}

} // namespace velmora::BugReport
