// Records the log lines written while it exists.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

namespace velmora::test {

// One at a time: the message handler is a plain function and finds the object through a static
// pointer, which the destructor clears whichever object set it.
class LogCapture {
public:
    LogCapture() {
        // Set before the handler is installed, so that the first message already finds its object.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("com.tarrow.velmora.*=true"));
    }
    ~LogCapture() {
        // The earlier handler returns first; messages caught meanwhile were recorded here and not
        // passed on to it.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines;

    bool contains(const QString& text) const {
        for (const QString& line : lines)
            if (line.contains(text)) return true;
        return false;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        if (s_current) s_current->lines.append(message);
    }
    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

} // namespace velmora::test
