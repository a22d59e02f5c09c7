#pragma once

#include "engine/HeaderFixes.h"

#include <memory>

namespace evenset
{
// Lays the patches that fall in [start, start + count) over bytes read from there.
void overlayFixes (const HeaderFixes& fixes, int64_t start, void* bytes, int count);
} // namespace evenset

// Reads a recording through its header patches: the file's bytes with each patched
// offset's byte replaced. Owns the file stream and the patches.
class HeaderFixStream : public juce::InputStream
{
public:
    HeaderFixStream (std::unique_ptr<juce::FileInputStream> fileStream, evenset::HeaderFixes fixes);
    ~HeaderFixStream() override;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::FileInputStream> file;
    evenset::HeaderFixes fixes;

    JUCE_DECLARE_NON_COPYABLE (HeaderFixStream)
};
