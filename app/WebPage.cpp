#include "app/WebPage.h"

namespace evenset
{
bool isSafeWebAddress (const juce::String& address)
{
    static const juce::String scheme ("https://");

    if (! address.startsWith (scheme) || address.length() > 2048
        || ! juce::CharacterFunctions::isLetterOrDigit (address[scheme.length()]))
        return false;

    // Unreserved and reserved characters of an address and the percent sign; left out
    // are those a shell reads inside double quotes ($ ` " \) and everything else.
    static const juce::String allowed ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                       "-._~:/?#[]@!&'()*+,;=%");
    return address.containsOnly (allowed);
}

bool openWebPage (const juce::String& address)
{
    if (! isSafeWebAddress (address))
        return false;

    // Without parsing: the address reaches the launcher exactly as checked.
    return juce::URL::createWithoutParsing (address).launchInDefaultBrowser();
}
} // namespace evenset
