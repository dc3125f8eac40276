// The permissions page of the setup: one card for each permission the chosen features
// need, each with the one action that fits its state, and a summary of how many are still
// missing. It reads the system's answers again every 0.5 s while it is on screen. After
// sending the user to a privacy pane of the system's settings it shows the guide until the
// permission arrives or the user goes back; a desktop with no such pane gets neither the
// Open Settings button nor the guide.
#pragma once

#include "notch/SetupAccess.h"
#include "setup/SetupSteps.h"

#include <memory>
#include <optional>

namespace velmora {

class SettingsGuide;

class AccessStep final : public SetupStep {
public:
    static constexpr double pollInterval = 0.5, cardHeight = 46, cardSpacing = 6;
    using Kind = SetupAccess::Kind;
    using Status = SetupAccess::Status;

    // The card's name, its explanation for a status, and the pane's name for the guide.
    static QString cardName(Kind kind);
    static QString explanation(Kind kind, Status status);
    static QString paneName(Kind kind);
    static QString tileSymbol(Kind kind);
    static QColor tileColor(Kind kind);
    // "Everything your features need is allowed." or how many are missing; `awaited`
    // counts the kinds given whose server has not answered.
    static QString summary(int missing, int awaited = 0);
    // The label of the card's action for a status; none where it shows no button.
    static std::optional<QString> actionLabel(Kind kind, Status status, bool canOpenSettings);

    // `canOpenSettings` tells whether the desktop can open the privacy panes at all.
    AccessStep(SetupModel& model, const SetupViewServices& services, bool canOpenSettings,
               QGraphicsItem* parent = nullptr);
    ~AccessStep() override;

    std::optional<Kind> guiding() const { return m_guiding.get(); }
    bool showsGuide() const;
    // A card's status as shown: asking while the calendar controller checks.
    Status shownStatus(Kind kind) const;
    // The card's button of a kind, when its card shows one.
    SetupButton* cardButton(Kind kind) const;
    SettingsGuide* guide() const { return m_guide; }

protected:
    double place(double width) override;
    void draw(QPainter& painter) override;

private:
    struct Card;
    class Spinner;
    void poll();
    void ask(Kind kind);
    void openSettings(Kind kind);
    void syncCards();

    SetupModel& m_model;
    const SetupViewServices& m_services;
    bool m_canOpenSettings;
    Observable<std::optional<Kind>> m_guiding;
    std::vector<std::unique_ptr<Card>> m_cards;
    SettingsGuide* m_guide = nullptr;
    // 0 with the cards, 1 with the guide; they cross-fade over a change.
    AnimatedValue<double> m_guideShown;
    bool m_placed = false;
    StepHeader* m_title;
    ScheduledTask m_poll;
    std::unique_ptr<Spinner> m_spinner;
};

} // namespace velmora
