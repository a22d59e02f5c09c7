#include "app/CommandLine.h"

#include "engine/RecordingReader.h"

namespace evenset
{
juce::File recordingOnCommandLine (const juce::String& commandLine)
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

        if (existsAsNonFolder (file) && isSupportedAudioFile (file))
            return file;
    }
    return {};
}
} // namespace evenset
