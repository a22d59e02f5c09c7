// The real program under the test's X display (Xvfb in CI), started as a user starts
// it: its window and its title, size and limits; a recording made by sox measured and
// planned; closing, signals, second launches, simultaneous launches, a killed instance;
// and the message under the drop zone for files it cannot read. Screenshots of every
// skin in both languages go to build/tests/rendered/ to be looked at.
//
// Each case runs the program with a home, settings and socket folder of its own; its
// audio goes to a null ALSA device.

#include "program/RunningProgram.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"
#include "support/ScopedEnvironment.h"
#include "support/SetRecording.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <memory>

namespace
{
using namespace evenset::fixtures;
using evenset::program::ProgramWindow;
using evenset::program::RunningProgram;
using evenset::program::showsDropZoneMessage;
using evenset::program::showsPlanFigures;

const char* const skinNames[] = { "light", "medium", "dark" };

// A user of the program: home, settings, socket folder, and a null audio output.
class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (window.isDisplayOpen()) << "needs an X display (run under xvfb-run)";
        home.folder().getChildFile (".asoundrc").replaceWithText ("pcm.!default { type null }\nctl.!default { type hw card 0 }\n");
        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    }

    juce::File settingsFile() const { return config.getChildFile ("Corvatine/Evenset.settings"); }

    void writeSettings (int skin, int language) const
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText (juce::String ("<PROPERTIES><VALUE name=\"skin\" val=\"") + skinNames[skin]
                                        + "\"/><VALUE name=\"language\" val=\"" + (language == 1 ? "es" : "en")
                                        + "\"/></PROPERTIES>");
    }

    std::unique_ptr<RunningProgram> start (const juce::StringArray& arguments)
    {
        return std::make_unique<RunningProgram> (arguments, home.folder().getChildFile ("output-" + juce::String (++runs) + ".txt"));
    }

    juce::Image waitForImage (const std::function<bool (const juce::Image&)>& done, int timeoutMs = 60000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        juce::Image image;
        while (juce::Time::getMillisecondCounter() < end)
        {
            image = window.capture();
            if (image.isValid() && done (image))
                return image;
            juce::Thread::sleep (100);
        }
        return {};
    }

    static void save (const juce::Image& image, const juce::String& name)
    {
        ASSERT_TRUE (image.isValid()) << name;
        evenset::testing::writePng (image, evenset::testing::renderedImagesFolder().getChildFile ("program-" + name + ".png"));
    }

    // Closes the window as a window manager's close button does. The framework reads X
    // events only when its connection has unread data: a request that Xlib happened to
    // read while the program waited for a reply of its own stays queued until the next
    // event arrives. On a desktop the next mouse move brings it; here the request is
    // simply sent again, as a user would click again.
    void closeAndExpectCleanExit (RunningProgram& program)
    {
        int status = -1;
        bool exited = false;
        for (int attempt = 0; attempt < 20 && ! exited; ++attempt)
        {
            ASSERT_TRUE (window.requestClose());
            exited = program.waitForExit (500, status);
        }
        ASSERT_TRUE (exited) << program.getOutput();
        EXPECT_EQ (status, 0) << program.getOutput();
    }

    ProgramWindow window;
    TempFolder home;
    juce::File config { home.folder().getChildFile ("config") };
    juce::File runtime { home.folder().getChildFile ("runtime") };
    ScopedEnvironment homeVariable { "HOME", home.folder().getFullPathName() };
    ScopedEnvironment configVariable { "XDG_CONFIG_HOME", config.getFullPathName() };
    ScopedEnvironment runtimeVariable { "XDG_RUNTIME_DIR", runtime.getFullPathName() };
    int runs = 0;
};

// A second recording in a folder of its own, unlike the set.
juce::File otherRecording (const TempFolder& temp)
{
    const auto folder = temp.folder().getChildFile ("other folder");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Late night.flac");
    const auto run = runTool ({ "sox", "-R", "-D", "-n", "-r", "48000", "-c", "2", "-b", "16", file.getFullPathName(),
                                "synth", "90", "pinknoise", "gain", "-24", "tremolo", "0.05", "80" });
    EXPECT_TRUE (run.ok()) << run.output;
    return file;
}
} // namespace

TEST_F (ProgramTest, OpensMeasuresAndShowsASetInEverySkinAndLanguageAndClosesCleanly)
{
    const auto set = setRecording().file;
    ASSERT_TRUE (set.existsAsFile());

    for (int language = 0; language < 2; ++language)
    {
        for (int skin = 0; skin < 3; ++skin)
        {
            SCOPED_TRACE (juce::String (skinNames[skin]) + (language == 1 ? " es" : " en"));
            settingsFile().deleteFile();
            writeSettings (skin, language);

            auto program = start ({ set.getFullPathName() });
                ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 20000)) << program->getOutput();

            if (language == 0 && skin == 0)
            {
                EXPECT_EQ (window.getTitle(), "Evenset");
                EXPECT_EQ (window.getBounds().getWidth(), 1180);
                EXPECT_EQ (window.getBounds().getHeight(), 780);

                // The limits reach the window manager with the window's first move.
                juce::Point<int> minimum, maximum;
                const auto end = juce::Time::getMillisecondCounter() + 5000;
                while (! window.getSizeLimits (minimum, maximum) && juce::Time::getMillisecondCounter() < end)
                    juce::Thread::sleep (10);
                ASSERT_TRUE (window.getSizeLimits (minimum, maximum));
                EXPECT_EQ (minimum, juce::Point<int> (1000, 700));
                EXPECT_EQ (maximum, juce::Point<int> (6000, 4000));
                EXPECT_EQ (window.getIconSize(), juce::Point<int> (256, 256));
            }

            const auto image = waitForImage ([skin] (const juce::Image& i) { return showsPlanFigures (i, skin); });
            save (image, juce::String ("ready-") + skinNames[skin] + (language == 1 ? "-es" : "-en"));

            closeAndExpectCleanExit (*program);

            // The settings file is there, with the folder of the measured recording.
            ASSERT_TRUE (settingsFile().existsAsFile());
            EXPECT_TRUE (settingsFile().loadFileAsString().contains (set.getParentDirectory().getFullPathName()));
        }
    }
}

TEST_F (ProgramTest, ALaterLaunchHandsItsRecordingToTheRunningInstance)
{
    writeSettings (1, 0);
    const auto set = setRecording().file;
    const auto other = otherRecording (home);

    auto first = start ({ set.getFullPathName() });
    ASSERT_TRUE (window.waitForWindowOf (first->getPid(), 20000)) << first->getOutput();
    ASSERT_TRUE (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid());

    // The later launch ends at once with status 0, without a window of its own.
    auto second = start ({ other.getFullPathName() });
    int status = -1;
    ASSERT_TRUE (second->waitForExit (10000, status)) << second->getOutput();
    EXPECT_EQ (status, 0) << second->getOutput();
    EXPECT_FALSE (window.hasWindowOf (second->getPid()));

    // The running instance measures the new recording: the drop zone never shows, the
    // result panel empties while it measures and fills with the new plan.
    juce::Thread::sleep (300);
    const auto image = waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); });
    save (image, "second-launch-medium-en");

    closeAndExpectCleanExit (*first);
    EXPECT_TRUE (settingsFile().loadFileAsString().contains (other.getParentDirectory().getFullPathName()));
}

TEST_F (ProgramTest, FilesItCannotReadShowTheirMessageUnderTheDropZone)
{
    const auto notAudio = home.file ("Set list.wav");
    notAudio.replaceWithText ("1. Opening track\n2. Second track\n");

    // A FLAC recording cut off in its first frames.
    const auto damaged = home.file ("Damaged.flac");
    ASSERT_TRUE (runTool ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "16", damaged.getFullPathName(), "synth", "30",
                            "pinknoise" })
                     .ok());
    ASSERT_TRUE (setFileLength (damaged, 9000));

    struct Case
    {
        juce::File file;
        int skin, language;
        const char* name;
    };
    const Case cases[] = {
        { notAudio, 1, 0, "not-audio-medium-en" },
        { notAudio, 2, 1, "not-audio-dark-es" },
        { damaged, 0, 0, "damaged-light-en" },
        { damaged, 1, 1, "damaged-medium-es" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeSettings (c.skin, c.language);
        auto program = start ({ c.file.getFullPathName() });
        ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 20000)) << program->getOutput();

        const auto skin = c.skin;
        const auto image = waitForImage ([skin] (const juce::Image& i) { return showsDropZoneMessage (i, skin); }, 20000);
        save (image, juce::String ("message-") + c.name);
        closeAndExpectCleanExit (*program);
    }
}

TEST_F (ProgramTest, InterruptAndTerminationQuitAsTheCloseButtonDoes)
{
    writeSettings (1, 0);
    const auto set = setRecording().file;

    for (const int signal : { SIGTERM, SIGINT })
    {
        settingsFile().deleteFile();
        auto program = start ({ set.getFullPathName() });
        ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 20000)) << program->getOutput();
        ASSERT_TRUE (waitForImage ([] (const juce::Image& i) { return showsPlanFigures (i, 1); }).isValid());

        program->sendSignal (signal);
        int status = -1;
        ASSERT_TRUE (program->waitForExit (10000, status)) << program->getOutput();
        EXPECT_EQ (status, 0) << signal << program->getOutput();

        // The pending settings were written on the way out.
        EXPECT_TRUE (settingsFile().loadFileAsString().contains (set.getParentDirectory().getFullPathName())) << signal;
    }

    // While measuring: the job is cancelled and the program still ends with 0.
    auto program = start ({ set.getFullPathName() });
    ASSERT_TRUE (window.waitForWindowOf (program->getPid(), 20000));
    program->sendSignal (SIGTERM);
    int status = -1;
    ASSERT_TRUE (program->waitForExit (10000, status)) << program->getOutput();
    EXPECT_EQ (status, 0) << program->getOutput();
}

TEST_F (ProgramTest, LaunchesAtTheSameMomentLeaveOneRunningInstance)
{
    std::vector<std::unique_ptr<RunningProgram>> programs;
    for (int i = 0; i < 4; ++i)
        programs.push_back (start ({}));

    int running = 0;
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        int exited = 0;
        for (auto& p : programs)
            exited += p->hasExited() ? 1 : 0;
        if (exited == (int) programs.size() - 1)
            break;
        juce::Thread::sleep (20);
    }

    RunningProgram* survivor = nullptr;
    for (auto& p : programs)
    {
        if (p->hasExited())
        {
            int status = -1;
            p->waitForExit (0, status);
            EXPECT_EQ (status, 0) << p->getOutput();
        }
        else
        {
            ++running;
            survivor = p.get();
        }
    }
    ASSERT_EQ (running, 1);
    ASSERT_TRUE (window.waitForWindowOf (survivor->getPid(), 20000)) << survivor->getOutput();
    closeAndExpectCleanExit (*survivor);
}

TEST_F (ProgramTest, AKilledInstanceDoesNotStopTheNextLaunch)
{
    auto first = start ({});
    ASSERT_TRUE (window.waitForWindowOf (first->getPid(), 20000)) << first->getOutput();
    first->sendSignal (SIGKILL);
    int status = -1;
    ASSERT_TRUE (first->waitForExit (5000, status));
    ASSERT_TRUE (runtime.getChildFile ("Evenset.socket").exists());

    auto next = start ({});
    ASSERT_TRUE (window.waitForWindowOf (next->getPid(), 20000)) << next->getOutput();
    closeAndExpectCleanExit (*next);
}
