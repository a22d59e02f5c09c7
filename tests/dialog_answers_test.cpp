// Which answers of a file dialog stand for a name it could not give: zenity's "(null)"
// in the folder it was started in, a name with the replacement character that leads
// nowhere, and any name beyond ASCII when GLib is told that names on disk are in another
// character set than UTF-8. UTF-8 names, whatever their letters, are the names chosen.

#include "app/DialogAnswers.h"
#include "support/AudioFixtures.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using evenset::dialogLostTheName;
using evenset::fixtures::ScopedEnvironment;
using evenset::fixtures::TempFolder;

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (DialogAnswers, NamesTheDialogCouldNotGiveAreTold)
{
    TempFolder temp;
    const auto started = temp.folder().getChildFile ("started");
    const auto other = temp.folder().getChildFile ("other");
    ASSERT_TRUE (started.createDirectory());
    ASSERT_TRUE (other.createDirectory());
    const auto replaced = utf8 ("caf\xef\xbf\xbd.wav");
    ASSERT_TRUE (other.getChildFile (replaced).replaceWithText ("a file with that very name"));

    struct Case
    {
        const char* what;
        juce::File answer;
        const char* filenameEncoding; // G_FILENAME_ENCODING, none when null
        const char* brokenFilenames;  // G_BROKEN_FILENAMES, none when null
        const char* locale;           // LC_ALL, none when null
        bool lost;
    };
    const Case cases[] = {
        { "zenity's (null) where it started", started.getChildFile ("(null)"), nullptr, nullptr, nullptr, true },
        { "(null) typed in another folder", other.getChildFile ("(null)"), nullptr, nullptr, nullptr, false },
        { "(null).wav", started.getChildFile ("(null).wav"), nullptr, nullptr, nullptr, false },
        { "accents, CJK, emoji", started.getChildFile (utf8 ("Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa7.wav")),
          nullptr, nullptr, nullptr, false },
        { "a replacement character, no such file", started.getChildFile (replaced), nullptr, nullptr, nullptr, true },
        { "a replacement character, an existing file", other.getChildFile (replaced), nullptr, nullptr, nullptr, false },
        { "Latin-1 names on disk", started.getChildFile (utf8 ("caf\xc3\xa9.wav")), "ISO-8859-1", nullptr, nullptr, true },
        { "Latin-1 names on disk, an ASCII name", started.getChildFile ("plain.wav"), "ISO-8859-1", nullptr, nullptr, false },
        { "Latin-1 names on disk, a folder beyond ASCII", other.getChildFile (utf8 ("m\xc3\xbasica/set.wav")), "ISO-8859-1",
          nullptr, nullptr, true },
        { "UTF-8 names on disk", started.getChildFile (utf8 ("caf\xc3\xa9.wav")), "UTF-8", nullptr, nullptr, false },
        { "utf8 first of two", started.getChildFile (utf8 ("caf\xc3\xa9.wav")), "utf8,ISO-8859-1", nullptr, nullptr, false },
        { "the locale's, a UTF-8 locale", started.getChildFile (utf8 ("caf\xc3\xa9.wav")), "@locale", nullptr, "C.UTF-8", false },
        { "the locale's, the C locale", started.getChildFile (utf8 ("caf\xc3\xa9.wav")), "@locale", nullptr, "C", true },
        { "broken names, a UTF-8 locale", started.getChildFile (utf8 ("caf\xc3\xa9.wav")), nullptr, "1", "C.UTF-8", false },
        { "broken names, the C locale", started.getChildFile (utf8 ("caf\xc3\xa9.wav")), nullptr, "1", "C", true },
    };

    const auto previous = juce::File::getCurrentWorkingDirectory();
    started.setAsCurrentWorkingDirectory();

    for (const auto& c : cases)
    {
        std::vector<std::unique_ptr<ScopedEnvironment>> environment;
        const auto set = [&] (const char* name, const char* value)
        {
            environment.push_back (value != nullptr ? std::make_unique<ScopedEnvironment> (name, value)
                                                    : std::make_unique<ScopedEnvironment> (name));
        };
        set ("G_FILENAME_ENCODING", c.filenameEncoding);
        set ("G_BROKEN_FILENAMES", c.brokenFilenames);
        set ("LC_ALL", c.locale);

        EXPECT_EQ (dialogLostTheName (c.answer), c.lost) << c.what;
    }

    previous.setAsCurrentWorkingDirectory();
}
