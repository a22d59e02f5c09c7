// Which recording a command line opens: the first token that is an absolute path of an
// existing file with an accepted extension. The framework's start-up makes the command
// line of the arguments as the program's main gives them: a name that is not UTF-8
// (Latin-1, as older systems and cameras write them) keeps what it named, and a
// recording so named is reported as one that can't be read, also when the text goes to
// a running instance.

#include "app/CommandLine.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
using evenset::frameworkArguments;
using evenset::recordingOnCommandLine;
using evenset::fixtures::TempFolder;

juce::File touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("not really audio; only the name counts here");
    return file;
}

// A file or folder made by its bytes, as juce::File cannot name it.
std::string touchBytes (const TempFolder& temp, const std::string& name, bool folder = false)
{
    const auto path = temp.folder().getFullPathName().toStdString() + "/" + name;
    if (folder)
        ::mkdir (path.c_str(), 0755);
    else if (auto* f = std::fopen (path.c_str(), "w"))
        std::fclose (f);
    return path;
}

} // namespace

namespace juce
{
// Where the framework's start-up keeps the arguments it is given.
extern const char* const* juce_argv;
extern int juce_argc;
} // namespace juce

namespace
{
// The command line the program's start-up makes of these arguments: each as main hands
// it to the framework, joined by the framework.
juce::String commandLineOf (const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv { "/usr/bin/Evenset" };
    for (const auto& a : arguments)
        argv.push_back (a.c_str());
    const auto given = frameworkArguments ((int) argv.size(), argv.data());
    std::vector<const char*> pointers;
    for (const auto& a : given)
        pointers.push_back (a.c_str());

    const auto* const* previous = juce::juce_argv;
    const auto previousCount = juce::juce_argc;
    juce::juce_argv = pointers.data();
    juce::juce_argc = (int) pointers.size();
    const auto line = juce::JUCEApplicationBase::getCommandLineParameters();
    juce::juce_argv = previous;
    juce::juce_argc = previousCount;
    return line;
}

// One character as the command line keeps a byte that is not UTF-8.
juce::String kept (unsigned char byte)
{
    return juce::String::charToString ((juce::juce_wchar) (0xdc00 + byte));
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
    {
        const auto named = recordingOnCommandLine (c.commandLine);
        EXPECT_EQ (named.file, c.expected) << c.commandLine;
        EXPECT_FALSE (named.unreadable) << c.commandLine;
    }

    previous.setAsCurrentWorkingDirectory();
}

TEST (CommandLine, ArgumentsKeepTheirBytesWhetherOrNotTheyAreUtf8)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        juce::String expected;
    };
    const Case cases[] = {
        { "none", {}, "" },
        { "plain", { "/sets/a.wav", "--flag" }, "/sets/a.wav --flag" },
        { "a blank: quoted", { "/sets/Friday night.wav" }, "\"/sets/Friday night.wav\"" },
        { "quoted already", { "\"/sets/Friday night.wav\"" }, "\"/sets/Friday night.wav\"" },
        { "UTF-8: accents, CJK, emoji", { "/sets/caf\xc3\xa9.wav", "/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x8e\xa7.flac" },
          juce::String::fromUTF8 ("/sets/caf\xc3\xa9.wav /\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x8e\xa7.flac") },
        // The framework reads \xe9 and the "." after it as a tab and a ".", and the path
        // splits there.
        { "Latin-1 before a dot", { "/sets/caf\xe9.wav" }, "/sets/caf" + kept (0xe9) + ".wav" },
        // ...and \xc0 before a letter as the end of the text (and wrote past its
        // string), \xa0 as a blank.
        { "a byte the framework ends the text at", { "/sets/a\xc0z.wav" }, "/sets/a" + kept (0xc0) + "z.wav" },
        { "a byte the framework makes a blank of", { "/sets/x\xa0y.wav" }, "/sets/x" + kept (0xa0) + "y.wav" },
        { "an over-long form", { "/\xc0\xaf.wav" }, "/" + kept (0xc0) + kept (0xaf) + ".wav" },
        { "a surrogate", { "/\xed\xa0\x80.wav" }, "/" + kept (0xed) + kept (0xa0) + kept (0x80) + ".wav" },
        { "beyond U+10FFFF", { "/\xf4\x90\x80\x80" }, "/" + kept (0xf4) + kept (0x90) + kept (0x80) + kept (0x80) },
        { "cut off at the end", { "/a\xe2\x82" }, "/a" + kept (0xe2) + kept (0x82) },
        { "the largest code point", { "/\xf4\x8f\xbf\xbf" }, juce::String::fromUTF8 ("/\xf4\x8f\xbf\xbf") },
    };

    for (const auto& c : cases)
    {
        const auto line = commandLineOf (c.arguments);
        EXPECT_EQ (line, c.expected) << c.what;
        // Sent to a running instance as UTF-8 and read back there.
        const auto sent = line.toStdString();
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (sent.data(), (int) sent.size())) << c.what;
        EXPECT_EQ (juce::String::fromUTF8 (sent.data(), (int) sent.size()), line) << c.what;
    }
}

TEST (CommandLine, ARecordingNamedByBytesThatAreNotUtf8IsReportedAsUnreadable)
{
    TempFolder temp;
    const auto latin1 = touchBytes (temp, "caf\xe9.wav");
    const auto latin1Capitals = touchBytes (temp, "D\xc9J\xc0 VU.FLAC");
    const auto latin1Folder = touchBytes (temp, "m\xfasica.wav", true);
    const auto latin1Text = touchBytes (temp, "notas\xe9.txt");
    const auto utf8 = touch (temp.file (juce::String::fromUTF8 ("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa7.wav")));
    const auto plain = touch (temp.file ("set.mp3"));
    const auto plainPath = plain.getFullPathName().toStdString();

    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        juce::File file;
        bool unreadable;
    };
    const Case cases[] = {
        { "a Latin-1 name", { latin1 }, {}, true },
        { "in capitals, with a blank", { latin1Capitals }, {}, true },
        { "a missing Latin-1 name", { latin1 + "x.wav" }, {}, false },
        { "a Latin-1 folder", { latin1Folder }, {}, false },
        { "a Latin-1 name of another kind", { latin1Text }, {}, false },
        { "relative", { "caf\xe9.wav" }, {}, false },
        { "the Latin-1 name first", { latin1, plainPath }, {}, true },
        { "the Latin-1 name second", { plainPath, latin1 }, plain, false },
        { "a missing Latin-1 name, then a recording", { latin1 + "x.wav", plainPath }, plain, false },
        { "UTF-8 with blanks", { utf8.getFullPathName().toStdString() }, utf8, false },
    };

    for (const auto& c : cases)
    {
        const auto named = recordingOnCommandLine (commandLineOf (c.arguments));
        EXPECT_EQ (named.file, c.file) << c.what;
        EXPECT_EQ (named.unreadable, c.unreadable) << c.what;
    }
}
