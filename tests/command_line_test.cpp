// Which recording a command line opens: the first token that is an absolute path of an
// existing file with an accepted extension.

#include "app/CommandLine.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace
{
using evenset::recordingOnCommandLine;
using evenset::fixtures::TempFolder;

juce::File touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("not really audio; only the name counts here");
    return file;
}
} // namespace

TEST (CommandLine, TheFirstAbsolutePathOfAnExistingRecordingOpens)
{
    TempFolder temp;
    const auto spaced = touch (temp.file ("Friday night set.wav"));
    const auto plain = touch (temp.file ("set.flac"));
    const auto capitals = touch (temp.file ("LOUD.AIFF"));
    const auto other = touch (temp.file ("notes.txt"));
    const auto aifc = touch (temp.file ("x.aifc"));
    const auto folderWithExtension = temp.file ("folder.wav");
    folderWithExtension.createDirectory();

    const auto path = [] (const juce::File& f) { return f.getFullPathName(); };
    const auto quoted = [] (const juce::File& f) { return f.getFullPathName().quoted(); };

    struct Case
    {
        juce::String commandLine;
        juce::File expected;
    };
    const Case cases[] = {
        { "", {} },
        { path (plain), plain },
        { quoted (plain), plain },
        { quoted (spaced), spaced },
        // Without quotes the blanks split the path, and no piece is a recording.
        { path (spaced), {} },
        { path (capitals), capitals },
        { path (aifc), aifc },
        { path (other), {} },
        { path (folderWithExtension), {} },
        { path (temp.file ("missing.wav")), {} },
        // A bare name never opens, even when such a file is in the working folder.
        { "set.flac", {} },
        { "./set.flac", {} },
        // Drive letters and backslashes are no absolute paths here.
        { "C:\\set.flac", {} },
        { "\\\\server\\set.flac", {} },
        { "--verbose " + path (other) + " " + path (plain) + " " + path (capitals), plain },
        { quoted (spaced) + "\t" + path (plain), spaced },
        { "\n" + path (plain) + "\r\n", plain },
    };

    const auto previous = juce::File::getCurrentWorkingDirectory();
    temp.folder().setAsCurrentWorkingDirectory();

    for (const auto& c : cases)
        EXPECT_EQ (recordingOnCommandLine (c.commandLine), c.expected) << c.commandLine;

    previous.setAsCurrentWorkingDirectory();
}
