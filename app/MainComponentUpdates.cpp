// MainComponent: the update check at start-up and on request.
//
// Not in place yet: no check runs so far.
#include "app/MainComponent.h"

void MainComponent::scheduleAutomaticUpdateCheck() {}

void MainComponent::checkForUpdates (bool) {}

void MainComponent::updateCheckFinished (bool, const evenset::updates::Release&, bool) {}

void MainComponent::setSkippedVersion (const evenset::updates::Release&) {}
