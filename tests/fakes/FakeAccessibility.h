#pragma once

#include "platform/Accessibility.h"

namespace velmora::test {

class FakeAccessibility final : public Accessibility {
public:
    void setReduceMotion(bool on) { m_reduceMotion.set(on); }
    void setReduceTransparency(bool on) { m_reduceTransparency.set(on); }
};

} // namespace velmora::test
