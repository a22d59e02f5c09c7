#include "app/look/AppFont.h"

#include "EvensetBinaryData.h"

#include <cstdlib>

namespace evenset
{
namespace
{
// The first typeface that the framework makes, even one from memory, has it read every
// font in the system's font folders, to know the system's fonts by name. Every text of
// the program is in its own typeface, so the framework's own variable for the font
// folders names one that holds no fonts while the application typeface is made (unless
// the user has set it), and is taken away again for the programs this one starts.
juce::Typeface::Ptr createAppTypeface()
{
    constexpr const char* fontFolders = "JUCE_FONT_PATH";
    const bool ownFolders = std::getenv (fontFolders) == nullptr;
    if (ownFolders)
        ::setenv (fontFolders, "/dev/null/no fonts", 1);

    auto typeface = juce::Typeface::createSystemTypefaceFor (EvensetBinaryData::InterBold_otf,
                                                             (size_t) EvensetBinaryData::InterBold_otfSize);
    if (ownFolders)
        ::unsetenv (fontFolders);
    return typeface;
}

// Holds the one application typeface. It is released when JUCE shuts down rather than
// by a static destructor, so the typeface's glyphs are gone before JUCE's leak checks
// run at exit.
class AppTypefaceHolder : public juce::DeletedAtShutdown
{
public:
    ~AppTypefaceHolder() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr typeface = createAppTypeface();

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
