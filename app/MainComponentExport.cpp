// MainComponent: export and the format menu.
//
// Only the format button's caption is in place so far; the export flow and the menu
// follow, and until then EXPORT and the format button do nothing.
#include "app/MainComponent.h"

#include "engine/TextLookup.h"

void MainComponent::exportClicked() {}

void MainComponent::startExport (const juce::FileChooser&, const juce::String&, const juce::String&,
                                 const juce::String&, evenset::OutputFormat)
{
}

void MainComponent::exportJob (juce::Component::SafePointer<MainComponent>, juce::File, evenset::OutputFormat,
                               std::shared_ptr<const evenset::Analysis>, std::shared_ptr<const evenset::Plan>)
{
}

bool MainComponent::exportProgress (double fraction)
{
    progress = fraction;
    return ! cancelRequested;
}

void MainComponent::exportDone (juce::Component::SafePointer<MainComponent> safe, juce::String result, juce::File target)
{
    if (auto* component = safe.getComponent())
        component->exportFinished (result, target);
}

void MainComponent::exportFinished (const juce::String&, const juce::File&) {}

void MainComponent::showFormatMenu() {}

juce::String MainComponent::formatMenuItemText (evenset::OutputFormat choice) const
{
    if (currentAnalysis != nullptr)
        return evenset::resolveOutputSpec (*currentAnalysis, choice).describe();

    return evenset::outputFormatName (choice);
}

void MainComponent::setOutputFormat (evenset::OutputFormat) {}

void MainComponent::updateFormatButton()
{
    // The application typeface has no small down-pointing triangle (U+25BE); its
    // full-size one (U+25BC) stands in.
    formatButton.setButtonText (evenset::outputFormatName (outputFormat) + juce::String::fromUTF8 (" \xe2\x96\xbc"));
    formatButton.setTooltip (evenset::tr ("The file format of the export: the same as the original, or WAV, AIFF, "
                                          "FLAC or MP3 (320 kb/s; MP3 exports level to -1 dBTP at most)"));
}
