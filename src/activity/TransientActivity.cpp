/*
 * Sets how long each kind of activity stays on screen, by visiting the variant with one overload
 * per case.
 */
#include "activity/TransientActivity.h"

namespace velmora {

namespace {

// A new case in TransientActivity::Value needs an overload here, or std::visit does not compile.
struct DisplayTime {
    Duration operator()(const TransientActivity::Volume&) const { return seconds(1.6); }
    Duration operator()(const TransientActivity::Brightness&) const { return seconds(1.6); }
    Duration operator()(const TransientActivity::Media&) const { return seconds(2.2); }
    Duration operator()(const TransientActivity::Focus&) const { return seconds(2.2); }
    Duration operator()(const TransientActivity::Silent&) const { return seconds(1.8); }
    Duration operator()(const TransientActivity::Power&) const { return seconds(3); }
    Duration operator()(const TransientActivity::DeviceConnected&) const { return seconds(2.5); }
    Duration operator()(const TransientActivity::Theater&) const { return seconds(2); }
    // An agent that waits for the user stays a second longer than one that is done.
    Duration operator()(const AgentActivity& agent) const {
        return std::holds_alternative<AgentActivity::NeedsInput>(agent.state) ? seconds(6)
                                                                              : seconds(5);
    }
    Duration operator()(const Meeting&) const { return seconds(8); }
    Duration operator()(const TransientActivity::Notice&) const { return seconds(6); }
    // ActivityCenter::show() arms no hide for this case, so the time given here does not clear it
    // there.
    Duration operator()(const TransientActivity::TimerFinished&) const { return seconds(8); }
};

} // namespace

Duration TransientActivity::duration() const {
    return std::visit(DisplayTime{}, value);
}

} // namespace velmora
