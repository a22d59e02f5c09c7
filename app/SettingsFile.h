#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace evenset
{
// The settings file: the framework's properties file, whose values live on the message
// thread, written to disk by a thread of its own. A save hands a copy of the values to
// that thread and returns at once, so that the message thread never waits for the disk
// (each written file is synced to the disk, which can take a long time on a busy one).
// Writes happen in the order of the saves, and a newer copy replaces one not yet
// written. Each goes to a temporary file beside the settings file, every write, flush
// and sync of it checked, and replaces the settings file only once it is complete: a
// write cut short (a full disk, a killed process) leaves the file as it was. A settings
// file that is a symbolic link stays one: its target is replaced. A file that this
// process may not write (read-only, another user's) is not replaced, though its folder
// would allow it. A save that fails is said on standard error, once until a save
// succeeds again. The delayed save of the options runs the same way.
//
// When the object goes, the values not yet saved are handed to the writer, and it is
// waited for up to finishTimeoutMs. A writer still busy then (stuck in a system call on
// a file system that does not answer) is let go of (letGoThreads): its thread goes on by
// itself, the file stays as it was until that write completes, and standard error says
// that the last changes may not be kept.
class SettingsFile : public juce::PropertiesFile
{
public:
    SettingsFile (const juce::File& file, const Options& options);
    ~SettingsFile() override;

    // When a value changed since the last save, hands the values to the writer. False
    // when the file is not to be written (the options say so, or it was a folder when
    // this object was made). Only the writer touches the disk.
    bool saveIfNeeded();

    // Waits until every save handed over so far has been written or has failed.
    void flush();

    static constexpr int finishTimeoutMs = 1000;

protected:
    void propertyChanged() override;

private:
    std::unique_ptr<juce::XmlElement> createDocument();

    class Writer;
    struct DelayedSave : public juce::Timer
    {
        explicit DelayedSave (SettingsFile& f) : owner (f) {}
        void timerCallback() override;
        SettingsFile& owner;
    };

    const Options options;
    const bool writable;
    std::unique_ptr<Writer> writer;
    DelayedSave delayedSave { *this };

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};

// A line about the settings on standard error: "Evenset: " and the text.
void reportSettingsProblem (const juce::String& line);

// Removes what saves that never ended (their process killed, or let go of in a write)
// left of their temporary files beside the settings file, and beside its target when it
// is a symbolic link: regular files named as a save names them, nothing else, and
// nothing in a folder where a save of any process is under way (it holds the folder, and
// this never waits for it). For the one instance that may save the file, as it starts.
void removeLeftoverTemporaries (const juce::File& file);
} // namespace evenset
