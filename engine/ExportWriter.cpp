#include "engine/ExportWriter.h"
#include "engine/BlockStages.h"
#include "engine/Mp3Writer.h"
#include "engine/PcmFileWriter.h"
#include "engine/RecordingReader.h"
#include "engine/TextLookup.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace evenset
{
namespace
{
bool isWholeFile (const Analysis& analysis)
{
    return analysis.start <= 0 && analysis.length >= analysis.fileLength;
}

// The source's metadata when the export keeps the source's format; a trimmed part
// loses the cue, loop and time-reference keys that no longer fit it.
juce::StringPairArray metadataToCopy (const Analysis& analysis, const OutputSpec& spec)
{
    juce::StringPairArray copied;
    if (analysis.sourceFormat() != spec.format)
        return copied;

    const bool whole = isWholeFile (analysis);
    for (const auto& key : analysis.metadata.getAllKeys())
    {
        if (! whole
            && (key.startsWith ("Cue") || key.startsWith ("NumCue") || key.startsWith ("Loop")
                || key.startsWith ("NumSampleLoops") || key.indexOfIgnoreCase ("TimeReference") >= 0))
            continue;

        copied.set (key, analysis.metadata.getValue (key, {}));
    }
    return copied;
}

bool isFlacRateAllowed (double sampleRate)
{
    const auto r = (int64_t) sampleRate;
    return ! (r < 1 || (r > 65535 && (r % 10 != 0 || r > 655359)));
}

juce::String changedSinceMeasured (const Analysis& analysis)
{
    return tr ("%1 has changed since it was analysed. Load it again.", analysis.file.getFileName());
}
} // namespace

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a.getFullPathName().equalsIgnoreCase (b.getFullPathName()))
        return true;

    if (a.isSymbolicLink() && a.getLinkedTarget().getFullPathName().equalsIgnoreCase (b.getFullPathName()))
        return true;

    if (b.isSymbolicLink() && b.getLinkedTarget().getFullPathName().equalsIgnoreCase (a.getFullPathName()))
        return true;

    if (a.existsAsFile() && b.existsAsFile() && a.getFileIdentifier() != 0
        && a.getFileIdentifier() == b.getFileIdentifier())
    {
        // Same file number; it is the same file when it is also on the same device.
        std::error_code error;
        return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
    }

    return false;
}

juce::String openTemporaryTarget (const juce::File& target, std::unique_ptr<TemporaryExportFile>& temp,
                                  std::unique_ptr<CheckedOutputStream>& stream, bool& failedFlag)
{
    temp = TemporaryExportFile::open (target);
    if (temp == nullptr)
        return tr ("Can't write to %1.", target.getParentDirectory().getFullPathName());

    stream = std::make_unique<CheckedOutputStream> (temp->descriptor(), failedFlag);
    return {};
}

void sleepBetweenTries (int milliseconds)
{
    juce::Thread::sleep (milliseconds);
}

namespace
{
// Deletes the file unless it is already gone, trying as deleteRetries says.
void deleteWithRetries (const juce::File& file, const RetryWait& wait)
{
    for (int attempt = 0; attempt < deleteRetries.tries && file.getFullPathName().isNotEmpty() && file.exists(); ++attempt)
        if (! file.deleteFile())
            wait (deleteRetries.waitMs);
}
} // namespace

bool replaceTargetWithTemporary (const juce::TemporaryFile& temp, const RetryWait& wait)
{
    // One move per try: the framework's overwriteTargetFileWithTemporary would try five
    // times itself, 100 ms apart, and so double the time before a refusal is reported.
    const auto file = temp.getFile();
    for (int attempt = 0; attempt < replaceRetries.tries; ++attempt)
    {
        if (file.exists() && file.replaceFileIn (temp.getTargetFile()))
            return true;
        wait (replaceRetries.waitMs);
    }

    deleteWithRetries (file, wait);
    return false;
}

bool replaceTargetWithTemporary (TemporaryExportFile& temp, const RetryWait& wait)
{
    return temp.giveName() && replaceTargetWithTemporary (temp.temporary(), wait);
}

void deleteTemporary (std::unique_ptr<TemporaryExportFile>& temp, const RetryWait& wait)
{
    if (temp == nullptr)
        return;

    deleteWithRetries (temp->temporary().getFile(), wait);
    temp.reset();
}

juce::String putExportInPlace (const Analysis& analysis, std::unique_ptr<TemporaryExportFile>& temp, const juce::File& target)
{
    // Looked at after the last read, so every sample written was read from the file
    // measured, or the change shows here.
    if (analysis.fileHasChanged())
    {
        deleteTemporary (temp);
        return changedSinceMeasured (analysis);
    }

    const bool replaced = replaceTargetWithTemporary (*temp);
    deleteTemporary (temp);
    return replaced ? juce::String() : tr ("Can't replace %1.", target.getFullPathName());
}

bool reportProgress (const ExportProgress& progress, int64_t done, int64_t length)
{
    return ! progress || progress ((double) done / (double) length);
}

juce::String exportLeveled (const Analysis& analysis, const Plan& plan, const juce::File& target,
                            const ExportProgress& progress, OutputFormat choice, const ExportMachinery& machinery)
{
    if (isSameFile (target, analysis.file))
        return tr ("Pick another name: Evenset never overwrites the original recording.");

    if (target.isDirectory())
        return tr ("Can't replace %1.", target.getFullPathName());

    if (analysis.length != plan.length)
        return tr ("The leveling doesn't match this part of the set. Try again in a moment.");

    if (! isFinitePlan (plan))
        return tr ("Evenset can't level the set with these settings. Nothing was written.");

    const auto spec = resolveOutputSpec (analysis, choice);

    if (spec.format == mp3Format && plan.settings.ceilingDb > mp3PlanCeilingDb)
    {
        const auto lowered = buildPlan (analysis, settingsForFormat (plan.settings, mp3Format));
        return exportLeveled (analysis, *lowered, target, progress, choice, machinery);
    }

    auto reader = openPartReader (analysis);
    if (reader == nullptr)
        return tr ("Can't open %1 any more. Was it moved?", analysis.file.getFileName());

    // Looked at once the reader is open, so that a file put in place of the measured one
    // just before it was opened is seen too.
    if (analysis.fileHasChanged() || reader->lengthInSamples != analysis.length)
        return changedSinceMeasured (analysis);

    if (spec.format == mp3Format)
        return writeMp3 (analysis, *reader, plan, spec, target, progress);

    const auto cannotWrite = [&] { return tr ("Can't write a %1 with these settings (%2).", outputFormatName (spec.format), analysis.describe()); };

    if (spec.format == flacFormat && analysis.numChannels > 8)
        return tr ("FLAC holds up to 8 channels. Pick WAV or AIFF for this file.");

    if (spec.format == flacFormat && ! isFlacRateAllowed (analysis.sampleRate))
        return cannotWrite();

    // The flag also catches a disk that fills up while the file is completed and closed.
    bool writeFailed = false;
    std::unique_ptr<TemporaryExportFile> temp;
    std::unique_ptr<CheckedOutputStream> stream;
    if (auto error = openTemporaryTarget (target, temp, stream, writeFailed); error.isNotEmpty())
        return error;

    const auto metadata = metadataToCopy (analysis, spec);

    // WAV and AIFF are written by our own writer, FLAC by the framework's, which takes the
    // stream over once it exists.
    std::unique_ptr<PcmFileWriter> pcmWriter;
    std::unique_ptr<juce::AudioFormatWriter> flacWriter;
    SampleSink sink;
    if (spec.format == flacFormat || ! machinery.ownWriter)
    {
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::AudioFormat& format = spec.format == flacFormat ? static_cast<juce::AudioFormat&> (flac)
                                    : spec.format == aiffFormat ? static_cast<juce::AudioFormat&> (aiff) : wav;
        const int quality = format.getQualityOptions().size() > 5 ? 5 : 0;
        flacWriter.reset (format.createWriterFor (stream.get(), analysis.sampleRate, (unsigned int) analysis.numChannels,
                                                  spec.bitsPerSample, metadata, quality));
        if (flacWriter != nullptr)
        {
            stream.release();
            sink = [&flacWriter] (const int* const* channels, int n) { return flacWriter->write (const_cast<const int**> (channels), n); };
        }
    }
    else
    {
        pcmWriter = PcmFileWriter::create (*stream, spec, analysis.numChannels, metadata, analysis.length, machinery.kernel);
        if (pcmWriter != nullptr)
            sink = [&pcmWriter] (const int* const* channels, int n) { return pcmWriter->write (channels, n); };
    }

    if (! sink)
    {
        stream.reset();
        deleteTemporary (temp);
        return cannotWrite();
    }

    // Deleting the FLAC writer, or the stream, completes and closes the file.
    const auto close = [&] {
        flacWriter.reset();
        stream.reset();
    };
    const auto fail = [&] (const juce::String& message) {
        close();
        deleteTemporary (temp);
        return message;
    };

    if (auto error = writeLeveledBlocks (analysis, *reader, plan, spec, sink, progress, machinery); error.isNotEmpty())
        return fail (error);

    const bool finished = pcmWriter == nullptr || pcmWriter->finish();
    close();
    if (writeFailed || ! finished)
        return fail (tr ("Writing failed. Is the disk full?"));

    return putExportInPlace (analysis, temp, target);
}
} // namespace evenset
