#pragma once

#include "engine/Analysis.h"
#include "engine/CheckedOutputStream.h"
#include "engine/ConversionKernels.h"
#include "engine/OutputSpec.h"
#include "engine/Plan.h"
#include "engine/TemporaryExportFile.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>
#include <memory>

namespace evenset
{
// Called with the fraction of an export done; answering false cancels it.
using ExportProgress = std::function<bool (double)>;

// The pieces of machinery of a WAV, AIFF or FLAC export, which the export benchmark
// turns off one at a time to show what each buys. Every export runs with the defaults;
// the samples are the same whichever pieces run.
struct ExportMachinery
{
    int threads = 0; // threads that take the blocks in turn (1: the calling thread alone); 0: as the processors allow
    ConversionKernel kernel = fastestConversionKernel(); // the widest kernels to run, where the processor has them
    bool readBytes = true; // 16- and 24-bit frames read as bytes, turned into floats where they are levelled
    bool ownWriter = true; // WAV and AIFF through PcmFileWriter instead of the framework's writers
};

// Writes the leveled part of the analysed recording to target in the chosen format.
// The file is written beside the target (see TemporaryExportFile) and replaces the
// target only when complete. A plan that is not finite (isFinitePlan) is refused before
// anything is written; so is a recording whose file is no longer the one measured
// (Analysis::fileHasChanged), which is looked at again once its last sample is read.
// Returns "" on success, "Cancelled." when the progress function cancelled, otherwise
// a translated message for the user.
juce::String exportLeveled (const Analysis& analysis, const Plan& plan, const juce::File& target,
                            const ExportProgress& progress, OutputFormat choice, const ExportMachinery& machinery = {});

// Reports done / length to the progress function, if there is one; false when it cancels.
bool reportProgress (const ExportProgress& progress, int64_t done, int64_t length);

// True when both name the same file: equal paths ignoring case, a link to the other,
// or the same file reached through another name (hard link).
bool isSameFile (const juce::File& a, const juce::File& b);

// Makes the temporary file beside target (without a name where the file system allows)
// and a stream onto it (32768-byte buffer); every failed write then sets failedFlag,
// which has to outlive the stream. When no file can be made the answer is the message.
juce::String openTemporaryTarget (const juce::File& target, std::unique_ptr<TemporaryExportFile>& temp,
                                  std::unique_ptr<CheckedOutputStream>& stream, bool& failedFlag);

// How often a refused replace of the target, or delete of the temporary file, is tried,
// and how long to wait after each failed try.
struct Retries
{
    int tries;
    int waitMs;
};
inline constexpr Retries replaceRetries { 20, 500 };
inline constexpr Retries deleteRetries { 20, 250 };

// Waits between tries; tests hand in one that counts the waits instead of sleeping.
using RetryWait = std::function<void (int milliseconds)>;
void sleepBetweenTries (int milliseconds);

// Moves the finished temporary file over its target, trying as replaceRetries says.
// When every try fails, the temporary file is deleted and the answer is false.
bool replaceTargetWithTemporary (const juce::TemporaryFile& temp, const RetryWait& wait = sleepBetweenTries);

// The same for a complete export file, which first gets its temporary name; false too
// when it can't have one.
bool replaceTargetWithTemporary (TemporaryExportFile& temp, const RetryWait& wait = sleepBetweenTries);

// Deletes the temporary file (trying as deleteRetries says), then releases the holder.
void deleteTemporary (std::unique_ptr<TemporaryExportFile>& temp, const RetryWait& wait = sleepBetweenTries);

// Ends an export whose every sample was read and written into temp: the complete file
// replaces target, unless the recording is no longer the file measured. Replaced while
// it was read (copied over, cut short or renamed over), it may have given another
// recording's sound, or silence, for part of the export; then nothing is written and
// the answer is the changed message. Either way the temporary file is gone afterwards.
// Returns "" when target holds the export, else the message.
juce::String putExportInPlace (const Analysis& analysis, std::unique_ptr<TemporaryExportFile>& temp, const juce::File& target);
} // namespace evenset
