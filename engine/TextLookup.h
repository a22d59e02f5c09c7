#pragma once

#include <juce_core/juce_core.h>
#include <map>

namespace evenset
{
// The languages of every user-readable text, as getLanguage and setLanguage hold them.
// Any value other than spanish behaves as English.
inline constexpr int english = 0;
inline constexpr int spanish = 1;

int getLanguage();
void setLanguage (int language);

// English text -> text in the current language. The key is matched byte for byte;
// a text the table does not hold comes back unchanged.
juce::String tr (const char* englishUtf8);
juce::String tr (const juce::String& english);

// The looked-up text with every "%1" replaced by a1 (then every "%2" by a2).
juce::String tr (const char* englishUtf8, const juce::String& a1);
juce::String tr (const char* englishUtf8, const juce::String& a1, const juce::String& a2);

using TranslationTable = std::map<juce::String, juce::String>;

// The Spanish table, built once on first use and never changed afterwards.
const TranslationTable& translations();

// Fills the table with every English/Spanish pair in table order.
void buildTranslations (TranslationTable& table);
} // namespace evenset
