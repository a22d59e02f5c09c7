#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace evenset
{
// The settings file: the framework's properties file, whose values live on the message
// thread, written to disk by a thread of its own. A save hands a copy of the values to
// that thread and returns at once, so that the message thread never waits for the disk
// (the framework syncs each written file to the disk, which can take a long time on a
// busy one). Writes happen in the order of the saves, and a newer copy replaces one
// not yet written; each goes through a temporary file and a rename, so that a write cut
// short never leaves a half-written file. The delayed save of the options runs the same
// way. When the object goes, everything still pending is written before it returns.
class SettingsFile : public juce::PropertiesFile
{
public:
    SettingsFile (const juce::File& file, const Options& options);
    ~SettingsFile() override;

    // When a value changed since the last save, hands the values to the writer. False
    // when the file is not to be written (the options say so, or it is a folder).
    bool saveIfNeeded();

    // Waits until every save handed over so far is on disk.
    void flush();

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
    std::unique_ptr<Writer> writer;
    DelayedSave delayedSave { *this };

    JUCE_DECLARE_NON_COPYABLE (SettingsFile)
};
} // namespace evenset
