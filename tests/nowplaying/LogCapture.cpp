/*
 * Puts a message handler in place for the whole process that keeps one category's messages and
 * passes the rest to the handler before it, using shared variables that serve one capture at a
 * time.
 */
#include "nowplaying/LogCapture.h"

namespace velmora::test {

namespace {
QString currentCategory;
QStringList* sink = nullptr;
QtMessageHandler previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (sink && context.category && currentCategory == QLatin1String(context.category))
        sink->append(message);
    else if (previous)
        previous(type, context, message);
}
} // namespace

LogCapture::LogCapture(QString category)
    : m_category(std::move(category)) {
    currentCategory = m_category;
    sink = &m_messages;
    previous = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture() {
    // The former handler returns before the list it filled goes away.
    qInstallMessageHandler(previous);
    sink = nullptr;
}

int LogCapture::count(const QString& prefix) const {
    int n = 0;
    for (const QString& message : m_messages)
        n += message.startsWith(prefix) ? 1 : 0;
    return n;
}

} // namespace velmora::test
