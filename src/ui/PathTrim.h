// Drawing a path trimmed to part of its length (a stroke that draws itself, a lit
// stretch of an outline).
#pragma once

#include <QPainterPath>

namespace velmora {

// The part of `path` between the fractions `from` and `to` of its length (0 to 1, over
// all its subpaths in order), as straight segments fine enough to stroke.
QPainterPath trimmedPath(const QPainterPath& path, double from, double to);

} // namespace velmora
