// Replies and events from xcb are malloc'd by the library and freed by the caller.
#pragma once

#include <cstdlib>
#include <memory>

namespace velmora {

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};

template <class T>
using XcbReply = std::unique_ptr<T, XcbFree>;

} // namespace velmora
