/*
 * Throttles the per-refresh callback to one 1 px repaint request on the component's window per
 * second; while the component has no window, nothing is requested.
 */
#include "app/views/PaintImageKeeper.h"

namespace evenset
{
namespace
{
// Well inside the framework's 3 s.
constexpr juce::uint32 keepEveryMs = 1000;
} // namespace

PaintImageKeeper::PaintImageKeeper (juce::Component& componentInWindow)
    : component (componentInWindow), attachment (&componentInWindow, [this] { keep(); })
{
}

void PaintImageKeeper::keep()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastKeptMs < keepEveryMs)
        return;

    lastKeptMs = now;
    if (auto* peer = component.getPeer())
        peer->repaint ({ 0, 0, 1, 1 });
}
} // namespace evenset
