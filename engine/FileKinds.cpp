/*
 * Looks kinds up in the fileKinds table, by format or by a file's extension, and joins every
 * kind's extensions into one semicolon-separated list.
 */
#include "engine/FileKinds.h"

namespace evenset
{
const FileKind* fileKindFor (OutputFormat format)
{
    for (const auto& kind : fileKinds)
        if (kind.format == format)
            return &kind;
    return nullptr;
}

const FileKind* fileKindOf (const juce::File& file)
{
    for (const auto& kind : fileKinds)
        if (file.hasFileExtension (kind.extensions))
            return &kind;
    return nullptr;
}

juce::String recordingExtensions()
{
    juce::StringArray extensions;
    for (const auto& kind : fileKinds)
        extensions.add (kind.extensions);
    return extensions.joinIntoString (";");
}
} // namespace evenset
