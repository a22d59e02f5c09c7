#include "app/CommandLine.h"

#include "engine/RecordingReader.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace evenset
{
namespace
{
constexpr juce::juce_wchar keptByteBase = 0xdc00;

bool isKeptByte (juce::juce_wchar c)
{
    return c >= keptByteBase + 0x80 && c <= keptByteBase + 0xff;
}

bool isContinuation (unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// The length of the UTF-8 character at the start of the bytes, or 0 when they hold
// none there: a lead byte without its continuation bytes, an over-long form, a
// surrogate or a code point beyond U+10FFFF.
size_t utf8CharacterLength (const unsigned char* bytes, size_t left)
{
    const auto lead = bytes[0];
    if (lead < 0x80)
        return 1;

    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        if (lead == 0xed)
            high = 0x9f;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        if (lead == 0xf4)
            high = 0x8f;
    }
    else
        return 0;

    if (left < length || bytes[1] < low || bytes[1] > high)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if (! isContinuation (bytes[i]))
            return 0;

    return length;
}

juce::String argumentText (const char* argument)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (argument);
    const auto size = std::strlen (argument);
    juce::String text;

    for (size_t at = 0; at < size;)
    {
        if (const auto length = utf8CharacterLength (bytes + at, size - at); length > 0)
        {
            text += juce::String::fromUTF8 (argument + at, (int) length);
            at += length;
        }
        else
        {
            text += juce::String::charToString (keptByteBase + bytes[at]);
            ++at;
        }
    }
    return text;
}

// The bytes a path of frameworkArguments stands for.
std::string bytesOf (const juce::String& path)
{
    std::string bytes;
    for (auto p = path.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isKeptByte (c))
        {
            bytes += (char) (c - keptByteBase);
        }
        else
        {
            char utf8[8] {};
            juce::CharPointer_UTF8 out (utf8);
            out.write (c);
            bytes.append (utf8, (size_t) (out.getAddress() - utf8));
        }
    }
    return bytes;
}

bool holdsKeptBytes (const juce::String& path)
{
    for (auto p = path.getCharPointer(); ! p.isEmpty();)
        if (isKeptByte (p.getAndAdvance()))
            return true;
    return false;
}

// Whether the path leads, through any links, to something that is not a folder.
bool leadsToNonFolder (const std::string& path)
{
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && ! S_ISDIR (info.st_mode);
}
} // namespace

std::vector<std::string> frameworkArguments (int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back (argumentText (argv[i]).toStdString());
    return arguments;
}

CommandLineRecording recordingOnCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \n\r\t", "\"");

    for (const auto& token : tokens)
    {
        const auto path = token.unquoted();

        // juce::File takes any text; only a path from the root is meant here, never one
        // relative to the folder the program was started in.
        if (! path.startsWithChar ('/'))
            continue;

        const juce::File file (path);

        if (! isSupportedAudioFile (file))
            continue;

        // A name with bytes that are not UTF-8 is looked up by those bytes: the framework
        // would look up another name.
        if (holdsKeptBytes (path))
        {
            if (leadsToNonFolder (bytesOf (path)))
                return { {}, true };
            continue;
        }

        if (existsAsNonFolder (file))
            return { file, false };
    }
    return {};
}
} // namespace evenset
