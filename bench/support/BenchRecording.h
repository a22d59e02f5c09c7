#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <cstdint>
#include <vector>

namespace evenset::bench
{
// The folder that holds the benchmarks' generated recordings: the first command-line
// argument when given, else $TMPDIR/evenset-bench (or /tmp/evenset-bench). Created when missing.
juce::File benchFolder (int argc, char** argv);

// A 60-minute stereo 44.1 kHz 24-bit WAV of pink noise whose level changes like a DJ
// set's tracks and breakdowns, written into the folder on first use and reused after.
// Says so and returns a missing file when it can't be written.
juce::File sixtyMinuteSet (const juce::File& folder);

// The same kind of set, three hours long (about 2.9 GB).
juce::File threeHourSet (const juce::File& folder);

// Seconds on the steady clock, for timing.
double nowSeconds();

// Milliseconds of processor time the calling thread has used.
double threadCpuMs();

// Runs a command line (no shell) to its end and returns its wall time in seconds, or -1
// when it could not start or failed.
double timeCommand (const juce::StringArray& command);

// The middle value (the upper of the two middle ones for an even count); 0 for none.
double median (std::vector<double> values);

// The system's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
juce::String loadAverage();

// The process's peak resident memory in bytes, and a reset of that peak (Linux).
int64_t peakResidentBytes();
void resetPeakResident();
} // namespace evenset::bench
