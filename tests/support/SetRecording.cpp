#include "support/SetRecording.h"

#include "engine/AnalysisJob.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace evenset::fixtures
{
namespace
{
constexpr double setRate = 44100.0;

// One stretch of the set: its length and the sox synth effects that make it.
struct Piece
{
    double seconds;
    juce::StringArray effects;
};

juce::StringArray effects (const juce::String& text)
{
    return juce::StringArray::fromTokens (text, " ", "");
}

juce::String secondsText (double seconds)
{
    return juce::String (seconds, 3);
}

std::vector<Piece> pieces()
{
    using namespace setTimes;
    // Tracks are pink noise over a bass tone, pumped at 126 bpm by a tremolo.
    const auto track = [] (double seconds, double bassHz, int gainDb)
    {
        const auto s = secondsText (seconds);
        return Piece { seconds, effects ("synth " + s + " pinknoise synth " + s + " sine mix " + juce::String (bassHz)
                                         + " gain " + juce::String (gainDb) + " tremolo 2.1 60") };
    };
    const auto s = [] (double a, double b) { return secondsText (b - a); };

    return {
        { trackA, effects ("synth " + s (0.0, trackA) + " pinknoise gain -58") },
        track (trackB - trackA, 55.0, -14),
        track (breakdown - trackB, 48.0, -4),
        { breakdownEnd - breakdown,
          effects ("synth " + s (breakdown, breakdownEnd) + " sine 220 synth " + s (breakdown, breakdownEnd)
                   + " sine mix 330 synth " + s (breakdown, breakdownEnd) + " pinknoise mix gain -24 tremolo 0.25 40") },
        track (trackC - breakdownEnd, 48.0, -4),
        track (trackD - trackC, 62.0, -10),
        { tail - trackD, effects ("synth " + s (trackD, tail) + " pinknoise gain -18 synth " + s (trackD, tail)
                                  + " square mix 2.1 0 0 2 gain -3 highpass 200") },
        { end - tail, effects ("synth " + s (tail, end) + " brownnoise gain -48 fade t 0 " + s (tail, end) + " 5") },
    };
}

int64_t setLength()
{
    return (int64_t) (setTimes::end * setRate);
}

bool isComplete (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    return reader != nullptr && reader->lengthInSamples == setLength() && reader->numChannels == 2
           && reader->sampleRate == setRate;
}

// Writes the set through sox into the target, by way of a file of its own name, so that
// test programs running side by side never see half a file.
bool writeSet (const juce::File& target)
{
    TempFolder temp;
    juce::StringArray concatenate { "sox" };
    const auto all = pieces();

    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto piece = temp.file ("piece-" + juce::String ((int) i) + ".wav");
        juce::StringArray command { "sox", "-R", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                    piece.getFullPathName() };
        command.addArray (all[i].effects);
        const auto run = runTool (command);
        if (! run.ok())
        {
            ADD_FAILURE() << command.joinIntoString (" ") << "\n" << run.output;
            return false;
        }
        concatenate.add (piece.getFullPathName());
    }

    const auto partial = target.getSiblingFile (target.getFileNameWithoutExtension() + "-" + juce::Uuid().toString() + ".wav");
    concatenate.add (partial.getFullPathName());
    const auto run = runTool (concatenate);
    if (! run.ok() || ! isComplete (partial))
    {
        ADD_FAILURE() << concatenate.joinIntoString (" ") << "\n" << run.output;
        partial.deleteFile();
        return false;
    }
    // rename(2) replaces the target in one step: a program that opens the set by name
    // (every analysis worker does) finds one complete file or the other, never none.
    std::error_code error;
    std::filesystem::rename (partial.getFullPathName().toStdString(), target.getFullPathName().toStdString(), error);
    if (error)
        partial.deleteFile();
    return ! error;
}

std::shared_ptr<const Analysis> measure (const juce::File& file, PartRange part)
{
    juce::String error;
    std::shared_ptr<const Analysis> analysis = analyse (file, error, [] (double) { return true; }, part);
    if (analysis == nullptr)
        ADD_FAILURE() << "the set could not be measured: " << error;
    return analysis;
}

SetRecording makeSetRecording()
{
    SetRecording set;
    const auto folder = thisTestProgram()
                            .getParentDirectory()
                            .getChildFile ("fixtures");
    folder.createDirectory();
    set.file = folder.getChildFile ("set-recording.wav");

    {
        // Test programs run side by side: the first one writes the set, the rest wait
        // for it instead of each running sox over the same file.
        const auto lockPath = folder.getChildFile ("set-recording.lock").getFullPathName();
        const int lockFile = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFile >= 0)
            ::flock (lockFile, LOCK_EX);
        const bool ready = isComplete (set.file) || writeSet (set.file);
        if (lockFile >= 0)
            ::close (lockFile);
        if (! ready)
            return set;
    }

    set.analysis = measure (set.file, PartRange {});
    if (set.analysis != nullptr)
        set.plan = buildPlan (*set.analysis, PlanSettings {});
    return set;
}
} // namespace

const SetRecording& setRecording()
{
    static const SetRecording set = makeSetRecording();
    if (set.analysis == nullptr)
        ADD_FAILURE() << "no set recording";
    return set;
}

std::shared_ptr<const Plan> planSetRecording (const PlanSettings& settings)
{
    const auto& set = setRecording();
    return set.analysis != nullptr ? buildPlan (*set.analysis, settings) : nullptr;
}

std::shared_ptr<const Analysis> measureSetPart (double startSeconds, double lengthSeconds)
{
    const auto& set = setRecording();
    if (set.analysis == nullptr)
        return nullptr;
    return measure (set.file, { (int64_t) std::llround (startSeconds * setRate), (int64_t) std::llround (lengthSeconds * setRate) });
}
} // namespace evenset::fixtures
