#include "app/ShowInFolder.h"

namespace evenset
{
juce::String localFileAddress (const juce::File& file)
{
    static const char* const hex = "0123456789ABCDEF";
    const auto path = file.getFullPathName();

    juce::String address ("file://");
    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        // Taken unsigned so each UTF-8 byte indexes hex correctly: "é" (bytes C3 A9) becomes
        // %C3%A9, a space %20.
        const auto c = (unsigned char) *p;

        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~' || c == '/')
            address << (char) c;
        else
            address << '%' << hex[c >> 4] << hex[c & 15];
    }

    return address;
}

bool showInFolder (const juce::File& file)
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
        return false;

    return juce::Process::openDocument (localFileAddress (folder), {});
}
} // namespace evenset
