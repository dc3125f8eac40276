// The design's symbol names and the icons of the Material Design Icons font that stand
// for them. A name with several icons is drawn by level: the variable value picks one.
#pragma once

#include <QPainterPath>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace velmora {

const std::vector<std::pair<QString, QStringList>>& symbolTable();

// Icons the font draws too finely to read at the sizes they are shown, drawn here instead
// by the name the table gives them: outlines on the font's 24-unit grid (y down), the em
// square from (0, 0) to (24, 24), at the weight they are shown in.
const std::vector<std::pair<QString, QPainterPath>>& drawnIcons();

} // namespace velmora
