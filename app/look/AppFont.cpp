#include "app/look/AppFont.h"

#include "EvensetBinaryData.h"

namespace evenset
{
namespace
{
// Holds the one application typeface. It is released when JUCE shuts down rather than
// by a static destructor, so the typeface's glyphs are gone before JUCE's leak checks
// run at exit.
class AppTypefaceHolder : public juce::DeletedAtShutdown
{
public:
    ~AppTypefaceHolder() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (EvensetBinaryData::InterBold_otf,
                                                 (size_t) EvensetBinaryData::InterBold_otfSize);

    JUCE_DECLARE_SINGLETON (AppTypefaceHolder, false)
};

JUCE_IMPLEMENT_SINGLETON (AppTypefaceHolder)
} // namespace

juce::Typeface::Ptr getAppTypeface()
{
    return AppTypefaceHolder::getInstance()->typeface;
}

juce::Font makeAppFont (float height)
{
    return juce::Font (getAppTypeface()).withHeight (height);
}
} // namespace evenset
