/*
 * Keeps the current language in an atomic and turns English text into it through the Spanish
 * table; the formatting overloads look the text up before they put in the arguments.
 */
#include "engine/TextLookup.h"

#include <atomic>

namespace evenset
{
namespace
{
std::atomic<int> currentLanguage { english };

juce::String lookUp (juce::String text)
{
    if (currentLanguage.load() != spanish)
        return text;

    const auto& table = translations();
    const auto found = table.find (text);
    return found != table.end() ? found->second : text;
}
} // namespace

int getLanguage()
{
    return currentLanguage.load();
}

void setLanguage (int language)
{
    currentLanguage.exchange (language);
}

const TranslationTable& translations()
{
    // This is a function-local static, so the table is built on the first call only, even when
    // threads call at once.
    static const TranslationTable table = []
    {
        TranslationTable t;
        buildTranslations (t);
        return t;
    }();
    return table;
}

juce::String tr (const char* englishUtf8)
{
    return lookUp (juce::String::fromUTF8 (englishUtf8 != nullptr ? englishUtf8 : ""));
}

juce::String tr (const juce::String& english)
{
    return lookUp (english);
}

juce::String tr (const char* englishUtf8, const juce::String& a1)
{
    return tr (englishUtf8).replace ("%1", a1);
}

juce::String tr (const char* englishUtf8, const juce::String& a1, const juce::String& a2)
{
    // The %1 replacement runs first, so an a1 that holds %2 has that replaced by a2 too.
    return tr (englishUtf8, a1).replace ("%2", a2);
}
} // namespace evenset
