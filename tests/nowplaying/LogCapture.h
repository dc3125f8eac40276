// Collects the messages logged under one category while it exists.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora::test {

class LogCapture {
public:
    explicit LogCapture(QString category);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages() const { return m_messages; }
    // How many messages start with `prefix`.
    int count(const QString& prefix) const;

private:
    QString m_category;
    QStringList m_messages;
};

} // namespace velmora::test
