/*
 * Puts a single form section in a column: the row that leads to the Pages pane and a toggle for
 * opening the notch on a drag. The toggle reads and writes the store directly, so the settings
 * must outlive the pane.
 */
#include "settings/panes/ShelfSettingsPane.h"

#include "core/AppSettings.h"
#include "settings/SettingsForm.h"
#include "settings/panes/PagesLink.h"
#include "settings/panes/PaneControls.h"

#include <QVBoxLayout>

namespace velmora {

ShelfSettingsPane::ShelfSettingsPane(AppSettings& settings, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new SettingsForm(this);
    column->addWidget(form);
    // Both lambdas run after the constructor has returned, so they capture this pointer by value.
    AppSettings* s = &settings;

    auto* section = form->addSection(
        QString(), tr("Drop files on the notch to park them; drag them out again or preview "
                      "them. While KDE Connect runs with a paired device, the shelf sends them "
                      "there too. Files stay where they are; the shelf only remembers them."));
    section->addRow(new PagesLink(settings));
    auto* opens = boundToggle([s] { return s->shelfOpensOnDrag(); },
                              [s](bool on) { s->setShelfOpensOnDrag(on); });
    opens->setObjectName(QStringLiteral("shelfOpensOnDrag"));
    section->addRow(tr("Open the notch when dragging files towards it"), opens);
}

} // namespace velmora
