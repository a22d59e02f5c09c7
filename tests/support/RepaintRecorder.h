#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace evenset::testing
{
// Records the areas a component asks to repaint. It hooks in as the component's cached
// image, which JUCE tells of every repaint before passing it up; the component must be
// visible for its repaints to count. While the recorder lives, painting the component
// draws nothing: record, then let it go before rendering.
class RepaintRecorder
{
public:
    explicit RepaintRecorder (juce::Component& component);
    ~RepaintRecorder();

    // Each repaint in order, in the component's coordinates; a repaint of the whole
    // component is recorded as its local bounds.
    const std::vector<juce::Rectangle<int>>& areas() const { return *recorded; }
    void clear() { recorded->clear(); }

private:
    juce::Component& component;
    std::shared_ptr<std::vector<juce::Rectangle<int>>> recorded;
};
} // namespace evenset::testing
