#include "app/SettingsFile.h"

namespace evenset
{
// Writes the newest document handed to it, one at a time, in the order they came.
class SettingsFile::Writer : private juce::Thread
{
public:
    explicit Writer (juce::File f) : juce::Thread ("Evenset settings"), file (std::move (f)) {}

    ~Writer() override
    {
        flush();
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (-1);
    }

    void write (std::unique_ptr<juce::XmlElement> document)
    {
        {
            const juce::ScopedLock sl (lock);
            pending = std::move (document);
            ++handed;
        }
        if (! isThreadRunning())
            startThread();
        notify();
    }

    void flush()
    {
        for (;;)
        {
            {
                const juce::ScopedLock sl (lock);
                if (written == handed)
                    return;
            }
            if (! isThreadRunning())
                return;
            notify();
            juce::Thread::sleep (1);
        }
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::XmlElement> document;
            int64_t number = 0;
            {
                const juce::ScopedLock sl (lock);
                document = std::move (pending);
                number = handed;
            }

            if (document == nullptr)
            {
                wait (-1);
                continue;
            }

            // A failed write is not reported: the values in memory stay, and the next
            // save tries again.
            if (file.getParentDirectory().createDirectory())
                document->writeTo (file, {});

            const juce::ScopedLock sl (lock);
            written = std::max (written, number);
        }
    }

    const juce::File file;
    juce::CriticalSection lock;
    std::unique_ptr<juce::XmlElement> pending;
    int64_t handed = 0, written = 0;
};

SettingsFile::SettingsFile (const juce::File& file, const Options& o)
    : juce::PropertiesFile (file, o),
      options (o),
      writer (std::make_unique<Writer> (file))
{
}

SettingsFile::~SettingsFile()
{
    delayedSave.stopTimer();
    writer = nullptr;

    // What is still pending is written by the framework's destructor, now that the
    // writer has finished.
}

void SettingsFile::propertyChanged()
{
    sendChangeMessage();
    setNeedsToBeSaved (true);

    if (options.millisecondsBeforeSaving > 0)
        delayedSave.startTimer (options.millisecondsBeforeSaving);
    else if (options.millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

void SettingsFile::DelayedSave::timerCallback()
{
    stopTimer();
    owner.saveIfNeeded();
}

bool SettingsFile::saveIfNeeded()
{
    if (options.doNotSave || getFile() == juce::File() || getFile().isDirectory())
        return false;

    if (! needsToBeSaved())
        return true;

    delayedSave.stopTimer();
    setNeedsToBeSaved (false);
    writer->write (createDocument());
    return true;
}

void SettingsFile::flush()
{
    writer->flush();
}

std::unique_ptr<juce::XmlElement> SettingsFile::createDocument()
{
    // The framework's XML properties format, as PropertiesFile writes it.
    auto document = std::make_unique<juce::XmlElement> ("PROPERTIES");
    const juce::ScopedLock sl (getLock());
    const auto& values = getAllProperties();

    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = document->createNewChildElement ("VALUE");
        e->setAttribute ("name", values.getAllKeys()[i]);

        if (auto child = juce::parseXML (values.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", values.getAllValues()[i]);
    }
    return document;
}
} // namespace evenset
