// Colours and names shared by the coding-agent views.
#pragma once

#include "activity/CodingAgent.h"
#include "ui/TextStyle.h"

#include <QColor>
#include <QString>
#include <QTextBoundaryFinder>

namespace velmora {

// Claude Code's accent; Codex is drawn in white in the same places.
inline QColor claudeColour() {
    return QColor::fromRgbF(0.85f, 0.47f, 0.34f);
}
inline QColor agentColour(CodingAgent agent) {
    return agent == CodingAgent::claude ? claudeColour() : QColor(Qt::white);
}
inline QColor whiteAt(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

// "Claude Code", "Codex": the names the views show.
inline QString fullName(CodingAgent agent) {
    return agent == CodingAgent::claude ? QStringLiteral("Claude Code") : QStringLiteral("Codex");
}
// "Claude", "Codex": the names of the composer's texts.
inline QString shortName(CodingAgent agent) {
    return agent == CodingAgent::claude ? QStringLiteral("Claude") : QStringLiteral("Codex");
}
// A session's title: its project, or the agent's name when it has none.
inline QString sessionTitle(CodingAgent agent, const QString& project) {
    return project.isEmpty() ? fullName(agent) : project;
}

// `text` cut at a character boundary so that it and an ellipsis fit `width`.
inline QString elidedLine(const TextStyle& style, const QString& text, double width) {
    if (style.width(text) <= width) return text;
    const QString ellipsis = QStringLiteral("\u2026");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    while (finder.toPreviousBoundary() > 0) {
        const QString cut = text.left(finder.position()) + ellipsis;
        if (style.width(cut) <= width) return cut;
    }
    return style.width(ellipsis) <= width ? ellipsis : QString();
}

} // namespace velmora
