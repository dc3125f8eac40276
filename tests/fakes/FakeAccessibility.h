#pragma once

#include "platform/Accessibility.h"

namespace velmora::test {

class FakeAccessibility final : public Accessibility {
public:
    void setReduceMotion(bool on) { m_reduceMotion.set(on); }
    void setReduceTransparency(bool on) { m_reduceTransparency.set(on); }

    bool isTrusted() const override { return trusted; }
    std::set<qint64> heldKeys() const override { return held; }
    std::set<qint64> held;
    bool canLoseTrust() const override { return canLose; }
    bool canLose = true;
    void requestTrust() override { ++trustRequests; }
    int trustRequests = 0;
    // Changes trust without telling anyone, as the system's own check does.
    bool trusted = true;
    // The system's notification that trust may have changed.
    void postTrustNotification() { trustMayHaveChanged(); }
};

} // namespace velmora::test
