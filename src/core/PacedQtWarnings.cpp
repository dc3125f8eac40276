#include "core/PacedQtWarnings.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace velmora {

namespace {

std::atomic<QtMessageHandler> previousHandler{nullptr};

void passOn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (QtMessageHandler previous = previousHandler.load()) {
        previous(type, context, message);
        return;
    }
    // Only between installing the handler and learning the one before.
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + u'\n'), stderr);
}

// The kind of Qt warning `message` is, when it is one of those paced.
QString pacedKind(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Qt's own warnings come without a category of their own; the app's never do.
    if (type != QtWarningMsg || !context.category || std::strcmp(context.category, "default") != 0)
        return {};
    for (const QString& start : PacedQtWarnings::pacedWarnings())
        if (message.startsWith(start)) return start;
    return {};
}

} // namespace

struct PacedQtWarnings::Private {
    PacedLog log;
    // Lines said as they come keep Qt's own words (with what the peer sent).
    QString lineAsItCame;

    Private(Scheduler& scheduler, double period)
        : log(
              scheduler, period,
              [this](const QString&) {
                  const QMessageLogContext context(nullptr, 0, nullptr, "default");
                  passOn(QtWarningMsg, context, lineAsItCame);
              },
              [period](int total, const std::map<QString, int>& byKind) {
                  QStringList counts;
                  for (const auto& [kind, count] : byKind)
                      counts << QStringLiteral("%1 (%2)").arg(kind).arg(count);
                  qCWarning(lcApp, "%d more warning(s) from Qt in %g s: %s", total, period,
                            qUtf8Printable(counts.join(QStringLiteral("; "))));
              }) {}

    void take(const QString& kind, const QString& message) {
        lineAsItCame = message;
        log.add(kind);
    }

    static inline Private* current = nullptr; // main thread only

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const QString kind = pacedKind(type, context, message);
        QCoreApplication* app = QCoreApplication::instance();
        if (kind.isEmpty() || !app) {
            passOn(type, context, message);
            return;
        }
        // Counted on the main thread, where the period's timer runs.
        auto take = [kind, message] {
            if (current)
                current->take(kind, message);
            else
                qWarning("%s", qUtf8Printable(message));
        };
        if (QThread::currentThread() == app->thread())
            take();
        else
            QMetaObject::invokeMethod(app, take, Qt::QueuedConnection);
    }
};

PacedQtWarnings::PacedQtWarnings(Scheduler& scheduler, double period)
    : d(std::make_unique<Private>(scheduler, period)) {
    Private::current = d.get();
    previousHandler.store(qInstallMessageHandler(&Private::handle));
}

PacedQtWarnings::~PacedQtWarnings() {
    qInstallMessageHandler(previousHandler.exchange(nullptr));
    Private::current = nullptr;
}

const QStringList& PacedQtWarnings::pacedWarnings() {
    static const QStringList starts{QStringLiteral("QDBusSignature: invalid signature")};
    return starts;
}

} // namespace velmora
