#include "app/look/AppFont.h"

#include "EvensetBinaryData.h"

namespace evenset
{
juce::Typeface::Ptr getAppTypeface()
{
    static const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (EvensetBinaryData::InterBold_otf,
                                                 (size_t) EvensetBinaryData::InterBold_otfSize);
    return typeface;
}

juce::Font makeAppFont (float height)
{
    return juce::Font (getAppTypeface()).withHeight (height);
}
} // namespace evenset
