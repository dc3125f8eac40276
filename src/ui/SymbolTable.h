// The design's symbol names and the icons of the Material Design Icons font that stand
// for them. A name with several icons is drawn by level: the variable value picks one.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace velmora {

const std::vector<std::pair<QString, QStringList>>& symbolTable();

} // namespace velmora
