// The Timer pane: how a running timer looks in the closed notch, the three favourite
// lengths of the menu bar's Timer menu, the dial clicks, the end sound and how often it
// rings. TimerPresetStepper edits one favourite along the dial's stops.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace velmora {

class AppSettings;

class TimerPresetStepper final : public QWidget {
    Q_OBJECT
public:
    TimerPresetStepper(QString title, std::function<qint64()> get, std::function<void(qint64)> set,
                       QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    QString valueText() const;
    void increment();
    void decrement();

    // The stop one step up (+1) or down (-1) from the stop nearest to `minutes`, held
    // at the first and last stops.
    static int stepped(qint64 minutes, int direction);
    // The length as hours and minutes ("1 hr, 30 min"); zero units are left out.
    static QString text(qint64 minutes);

private:
    QString m_title;
    std::function<qint64()> m_get;
    std::function<void(qint64)> m_set;
    QLabel* m_value = nullptr;
};

class TimerSettingsPane final : public QWidget {
    Q_OBJECT
public:
    explicit TimerSettingsPane(AppSettings& settings, QWidget* parent = nullptr);
};

} // namespace velmora
