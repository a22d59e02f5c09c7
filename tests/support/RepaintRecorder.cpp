/*
 * Installs a cached component image that paints nothing and logs each invalidation into a vector
 * it shares with the recorder. The component owns the image, so the shared pointer keeps the log
 * alive for whichever side goes last.
 */
#include "support/RepaintRecorder.h"

namespace evenset::testing
{
namespace
{
class RecordingImage : public juce::CachedComponentImage
{
public:
    RecordingImage (juce::Component& c, std::shared_ptr<std::vector<juce::Rectangle<int>>> areas)
        : component (c), recorded (std::move (areas))
    {
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        recorded->push_back (component.getLocalBounds());
        // Returning true lets the repaint carry on as usual once it is logged.
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        recorded->push_back (area);
        return true;
    }
    void releaseResources() override {}

private:
    juce::Component& component;
    std::shared_ptr<std::vector<juce::Rectangle<int>>> recorded;
};
} // namespace

RepaintRecorder::RepaintRecorder (juce::Component& c)
    : component (c), recorded (std::make_shared<std::vector<juce::Rectangle<int>>>())
{
    component.setCachedComponentImage (new RecordingImage (component, recorded));
    // Taking a cached image repaints the component once.
    recorded->clear();
}

RepaintRecorder::~RepaintRecorder()
{
    // Replacing the image with none deletes the RecordingImage and restores normal painting.
    component.setCachedComponentImage (nullptr);
}
} // namespace evenset::testing
