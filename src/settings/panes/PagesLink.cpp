/*
 * Lays out a label and a link button in one row; a click stores the Pages pane as the selected
 * settings pane. The click handler keeps a reference to the settings, so they must outlive the
 * row.
 */
#include "settings/panes/PagesLink.h"

#include "settings/SettingsForm.h"
#include "settings/SettingsPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace velmora {

PagesLink::PagesLink(AppSettings& settings, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pagesLink"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(tr("Page in the open notch"), this);
    label->setObjectName(QStringLiteral("settingsRowLabel"));
    row->addWidget(label, 1);
    m_button = settingsLinkButton(tr("Show in Pages…"), this);
    // Ties the label to the button for assistive technology.
    label->setBuddy(m_button);
    row->addWidget(m_button, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The window's sidebar reads the same stored selection and follows at once.
    connect(m_button, &QPushButton::clicked, this,
            [&settings] { settings_pane::select(settings, SettingsPane::pages); });
}

} // namespace velmora
