/*
 * Keeps one environment for the whole process and hands out completed copies of it.
 */
#include "settings/previews/PreviewEnvironment.h"

namespace velmora {

namespace {
PreviewEnvironment& installed() {
    static PreviewEnvironment environment;
    return environment;
}
} // namespace

PreviewEnvironment PreviewEnvironment::shared() {
    // Fallbacks fill this copy only, so the installed fields stay empty and are looked up again on
    // the next call.
    PreviewEnvironment env = installed();
    if (!env.animations) env.animations = &AnimationClock::shared();
    if (!env.scheduler) env.scheduler = &BootTimeScheduler::shared();
    if (!env.clock) env.clock = &SystemClock::shared();
    return env;
}

void PreviewEnvironment::setShared(const PreviewEnvironment& environment) {
    installed() = environment;
}

} // namespace velmora
