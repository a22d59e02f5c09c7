// MainComponent: the update check at start-up and on request, and the versions the
// user skipped.
#include "app/MainComponent.h"

#include "app/SettingsStore.h"
#include "app/UpdateOffer.h"
#include "engine/TextLookup.h"

void MainComponent::scheduleAutomaticUpdateCheck()
{
    if (! automaticChecksOn())
        return;

    const auto lastCheck = evenset::textSetting (*settingsFile, evenset::settingKeys::lastUpdateCheck);
    if (! evenset::updates::isCheckDue (lastCheck, juce::Time::currentTimeMillis()))
        return;

    delayedUpdateCheck.startTimer (automaticUpdateCheckDelayMs);
}

void MainComponent::checkForUpdates (bool manual)
{
    // The request runs on a thread of its own and touches nothing here; its result is
    // dropped when this component is gone by the time it arrives.
    evenset::updates::checkInBackground (
        [safe = juce::Component::SafePointer<MainComponent> (this), manual] (bool ok, evenset::updates::Release release)
        {
            if (auto* component = safe.getComponent())
                component->updateCheckFinished (ok, release, manual);
        },
        juce::URL (updateCheckAddress));
}

void MainComponent::updateCheckFinished (bool ok, const evenset::updates::Release& release, bool manual)
{
    // Only a check that got an answer counts: after a failure the next start checks again.
    if (ok)
        storeSetting (evenset::settingKeys::lastUpdateCheck, juce::String (juce::Time::currentTimeMillis()));

    const auto current = evenset::updates::currentVersion();
    const bool newer = ok && release.version.isNotEmpty()
                       && evenset::updates::compareVersions (release.version, current) > 0;
    const bool skipped = settingsFile != nullptr
                         && evenset::textSetting (*settingsFile, evenset::settingKeys::skippedVersion) == release.version;

    if (newer && (manual || ! skipped))
    {
        // A check the user asked for offers a skipped version again.
        evenset::offerRelease (updateNotice, release, [this] (const auto& skipped) { setSkippedVersion (skipped); });
        resized();
    }
    else if (manual)
    {
        const auto text =
            ok ? evenset::tr ("You have the latest version of Evenset (%1).", current)
               : evenset::tr ("Couldn't reach " EVENSET_MAKER_DOMAIN " to check for updates. Please try again later.");
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, evenset::tr ("Updates"), text, {},
                                                this);
    }
}

void MainComponent::setSkippedVersion (const evenset::updates::Release& release)
{
    storeSetting (evenset::settingKeys::skippedVersion, release.version);
}
