#include "app/DialogAnswers.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>

namespace evenset
{
namespace
{
// The character set of the locale the environment names for text, as a program that
// sets its locale from the environment finds it.
juce::String localeCharset()
{
    const auto locale = ::newlocale (LC_CTYPE_MASK, "", (locale_t) nullptr);
    if (locale == (locale_t) nullptr)
        return "ANSI_X3.4-1968"; // the C locale's, which such a program falls back to

    const juce::String charset (::nl_langinfo_l (CODESET, locale));
    ::freelocale (locale);
    return charset;
}

// The character set GLib takes file names on disk to be in, worked out from the
// environment as GLib does: the first of G_FILENAME_ENCODING's comma-separated list
// ("@locale" standing for the locale's), else the locale's when G_BROKEN_FILENAMES is
// set, else UTF-8.
juce::String glibFileNameCharset()
{
    if (const char* list = std::getenv ("G_FILENAME_ENCODING"); list != nullptr && list[0] != 0)
    {
        const auto first = juce::String (list).upToFirstOccurrenceOf (",", false, false).trim();
        return first == "@locale" ? localeCharset() : first;
    }

    if (std::getenv ("G_BROKEN_FILENAMES") != nullptr)
        return localeCharset();

    return "UTF-8";
}

bool isUtf8 (const juce::String& charset)
{
    return charset.removeCharacters ("-_").equalsIgnoreCase ("utf8");
}

bool isAscii (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() > 0x7f)
            return false;
    return true;
}
} // namespace

bool dialogLostTheName (const juce::File& answer)
{
    const auto path = answer.getFullPathName();

    if (answer.getFileName() == "(null)" && answer.getParentDirectory() == juce::File::getCurrentWorkingDirectory())
        return true;

    if (path.containsChar ((juce::juce_wchar) 0xfffd) && ! answer.exists())
        return true;

    return ! isAscii (path) && ! isUtf8 (glibFileNameCharset());
}
} // namespace evenset
