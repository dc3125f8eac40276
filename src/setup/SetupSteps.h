// The pages of the first-run setup: welcome, name, look, the five feature pages, keys,
// agents and done. Each lays itself out in the width of the setup's column, from the top,
// and changes the model or the settings only through what its controls are bound to.
#pragma once

#include "core/Scheduler.h"
#include "core/SettingEnums.h"
#include "notch/SetupModel.h"
#include "setup/SetupStyles.h"

#include <QGraphicsTextItem>

#include <utility>
#include <vector>

namespace velmora {

class HUDPlacementChoices;

class Accessibility;
class AgentAppIcon;
class AgentDemo;
class AppLocator;
class AppSettings;
class Clock;
class DemoLoop;
class Scheduler;
class TrayHost;
class UrlOpener;

// What the setup's views use besides the model.
struct SetupViewServices {
    const Accessibility& accessibility;
    AnimationClock& animations;
    Scheduler& scheduler;
    Clock& clock;
    UrlOpener& urlOpener;
    const AppLocator& appLocator;
    AgentAppIcon& agentIcons;
    // Whether the desktop shows the tray icon.
    const TrayHost& trayHost;
};

// A page's common part: its width, and a layout that stacks its children from the top.
class SetupStep : public ObservedItem {
public:
    using ObservedItem::ObservedItem;
    void setWidth(double width);
    double width() const { return m_width.get(); }

protected:
    QRectF layout() override;
    void draw(QPainter&) override {}
    // Places the children for the width; returns the height used.
    virtual double place(double width) = 0;

private:
    Observable<double> m_width{400};
};

// The handwritten hello drawing itself, then the title rising into place.
class WelcomeStep final : public SetupStep {
public:
    static constexpr QSizeF helloSize{210, 88};
    WelcomeStep(const SetupViewServices& services, QGraphicsItem* parent = nullptr);
    double written() const { return m_written.value(); }
    double textShown() const { return m_showsText.value(); }
    StepHeader* header() const { return m_header; }

protected:
    double place(double width) override;
    void draw(QPainter& painter) override;

private:
    const SetupViewServices& m_services;
    AnimatedValue<double> m_written;
    AnimatedValue<double> m_showsText;
    StepHeader* m_header;
    class AccessibleArea* m_hello;
};

// The name field: one centred line; Return submits instead of breaking the line.
class NameField final : public QGraphicsTextItem {
public:
    NameField(std::function<void(QString)> changed, std::function<void()> submit,
              QGraphicsItem* parent = nullptr);
    void setFieldWidth(double width);
    bool hasFieldFocus() const { return m_focused.get(); }
    // What pressing Return does.
    void submit();
    // Plain: no focus frame around the text.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void()> m_submit;
    Observable<bool> m_focused{false};
};

class NameStep final : public SetupStep {
public:
    static constexpr double fieldWidth = 220, focusDelay = 0.2;
    static double fieldFillOpacity(bool focused) { return focused ? 0.15 : 0.09; }
    NameStep(SetupModel& model, const SetupViewServices& services, QGraphicsItem* parent = nullptr);
    NameField* field() const { return m_field; }

protected:
    double place(double width) override;
    void draw(QPainter& painter) override;

private:
    SetupModel& m_model;
    StepHeader* m_header;
    NameField* m_field;
    QRectF m_fieldRect, m_noteRect;
    ScheduledTask m_focus;
    class AccessibleArea* m_note = nullptr;
};

// The picture of a design card: the top edge of a screen with the design hanging from it.
void paintDesignGlyph(QPainter& painter, NotchDesign design, const QRectF& rect);

class LookStep final : public SetupStep {
public:
    LookStep(AppSettings& settings, const SetupViewServices& services,
             QGraphicsItem* parent = nullptr);
    SetupChoice* notchCard() const { return m_cards.first; }
    SetupChoice* islandCard() const { return m_cards.second; }

protected:
    double place(double width) override;

private:
    StepHeader* m_header;
    std::pair<SetupChoice*, SetupChoice*> m_cards;
};

// One page for the five features: a title, a sentence and the feature's demo.
class FeatureStep final : public SetupStep {
public:
    struct Texts {
        QString title, subtitle;
    };
    // The title and subtitle of a feature step (any other step gets the status texts).
    static Texts texts(SetupModel::Step step);
    FeatureStep(SetupModel::Step step, AppSettings& settings, const SetupViewServices& services,
                QGraphicsItem* parent = nullptr);
    DemoLoop* demo() const { return m_demo; }

protected:
    double place(double width) override;

private:
    StepHeader* m_header;
    DemoLoop* m_demo;
};

// Whether the app shows the volume and brightness keys, and where.
class KeysStep final : public SetupStep {
public:
    KeysStep(AppSettings& settings, const SetupViewServices& services,
             QGraphicsItem* parent = nullptr);
    SetupSwitchRow* switchRow() const { return m_row; }
    HUDPlacementChoices* placement() const { return m_placement; }
    // How far the placement picker and the note are shown (0 to 1).
    double revealed() const { return m_reveal.value(); }

protected:
    double place(double width) override;
    void draw(QPainter& painter) override;

private:
    void makePlacement();

    AppSettings& m_settings;
    StepHeader* m_header;
    SetupSwitchRow* m_row;
    HUDPlacementChoices* m_placement = nullptr;
    AnimatedValue<double> m_reveal;
    double m_noteTop = 0;
    class AccessibleArea* m_note = nullptr;
};

// Connecting Claude Code and Codex.
class AgentsStep final : public SetupStep {
public:
    static QString footnote(const SetupModel::Agents& connected);
    // The agent the demo shows: Claude Code, unless only Codex is on this computer.
    static CodingAgent demoAgent(bool claudePresent, bool codexPresent);
    AgentsStep(SetupModel& model, const SetupViewServices& services,
               QGraphicsItem* parent = nullptr);
    AgentDemo* demo() const { return m_demo; }
    SetupButton* connectButton(CodingAgent agent) const;
    bool isPresent(CodingAgent agent) const;
    // The footnote as shown now, and whether it is the failure.
    QString shownFootnote() const;
    bool showsFailure() const;
    // How far "Connected" has come in for an agent, 0 to 1 (the spring may pass 1).
    double connectedShown(CodingAgent agent) const;

protected:
    double place(double width) override;
    void draw(QPainter& painter) override;

private:
    struct Row;
    // Brings each row's label to the connections the model holds.
    void followConnections(std::optional<Animation> animation);
    SetupModel& m_model;
    const SetupViewServices& m_services;
    StepHeader* m_header;
    AgentDemo* m_demo;
    std::vector<std::unique_ptr<Row>> m_rows;
    double m_rowsTop = 0, m_footTop = 0;
    class AccessibleArea* m_footnote = nullptr;
};

// The end: a greeting by name, a few tips, and opening at login.
class DoneStep final : public SetupStep {
public:
    struct Tip {
        QString symbol, title;
        bool operator==(const Tip&) const = default;
    };
    // `iconShown`: the tray icon is on and something on the desktop shows it.
    static std::vector<Tip> tips(bool openOnHover, bool shelfPage, bool iconShown);
    static QString title(const QString& name);
    DoneStep(SetupModel& model, const SetupViewServices& services, QGraphicsItem* parent = nullptr);
    SetupSwitchRow* loginRow() const { return m_row; }

protected:
    double place(double width) override;
    void draw(QPainter& painter) override;

private:
    std::vector<Tip> currentTips() const;
    SetupModel& m_model;
    const TrayHost& m_tray;
    StepHeader* m_header;
    SetupSwitchRow* m_row;
    double m_tipsTop = 0;
    std::vector<class AccessibleArea*> m_tipAreas;
};

} // namespace velmora
