// MainComponent: the settings menu, skins and languages, and SHOW IN FOLDER.
#include "app/MainComponent.h"

#include "app/SettingsStore.h"
#include "app/ShowInFolder.h"
#include "app/WebPage.h"
#include "app/look/Skin.h"
#include "app/views/AudioOutputPanel.h"
#include "engine/TextLookup.h"

namespace
{
// Menu item ids; the skin and language items add the skin or language index.
enum SettingsMenuItem
{
    audioOutputItem = 1,
    resetKnobsItem = 2,
    makerWebSiteItem = 3,
    firstSkinItem = 10,
    firstLanguageItem = 30,
    checkNowItem = 40,
    automaticChecksItem = 41
};
} // namespace

juce::PopupMenu MainComponent::makeSettingsMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("EVENSET " + evenset::updates::currentVersion());
    menu.addItem (audioOutputItem, evenset::tr ("Audio output..."), true, false);

    juce::PopupMenu skins;
    for (int skin : evenset::allSkins)
        skins.addItem (firstSkinItem + skin, evenset::getSkinName (skin), true, evenset::getSkin() == skin);
    menu.addSubMenu (evenset::tr ("Skin"), skins);

    juce::PopupMenu languages;
    languages.addItem (firstLanguageItem + evenset::english, "English", true, evenset::getLanguage() == evenset::english);
    languages.addItem (firstLanguageItem + evenset::spanish, juce::String::fromUTF8 ("Espa\xc3\xb1ol"), true,
                       evenset::getLanguage() == evenset::spanish);
    menu.addSubMenu (evenset::tr ("Language"), languages);

    menu.addItem (resetKnobsItem, evenset::tr ("Reset the knobs"), true, false);
    menu.addItem (checkNowItem, evenset::tr ("Check for updates now"), true, false);
    menu.addItem (automaticChecksItem, evenset::tr ("Check for updates automatically"), true,
                  automaticChecksOn());
    menu.addSeparator();
    menu.addItem (makerWebSiteItem, EVENSET_MAKER_DOMAIN, true, false);
    return menu;
}

void MainComponent::showSettingsMenu()
{
    // Built afresh on every click, so the ticks show the current skin, language and
    // automatic-check setting.
    makeSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton),
                                      [safe = juce::Component::SafePointer<MainComponent> (this)] (int id)
                                      {
                                          if (auto* component = safe.getComponent())
                                              component->settingsMenuItemChosen (id);
                                      });
}

void MainComponent::settingsMenuItemChosen (int id)
{
    switch (id)
    {
        case audioOutputItem:
            showAudioOutputDialog();
            break;

        case resetKnobsItem:
            resetKnobs();

            // knobsChanged reads the knobs back: with AUTO on, the target becomes what
            // TARGET shows (the plan's automatic target when there is a plan). It saves
            // and asks for a new plan.
            updateControls();
            knobsChanged();
            break;

        case makerWebSiteItem:
            evenset::openWebPage (evenset::updates::makerHomePage());
            break;

        case firstSkinItem + evenset::lightSkin:
        case firstSkinItem + evenset::mediumSkin:
        case firstSkinItem + evenset::darkSkin:
            setSkin (id - firstSkinItem);
            break;

        case firstLanguageItem + evenset::english:
        case firstLanguageItem + evenset::spanish:
            setLanguage (id - firstLanguageItem);
            break;

        case checkNowItem:
            checkForUpdates (true);
            break;

        case automaticChecksItem:
            storeSetting (evenset::settingKeys::autoUpdateCheck, ! automaticChecksOn());
            break;

        default:
            break;
    }
}

void MainComponent::showAudioOutputDialog()
{
    // The choice lives in the player's device manager until the program ends; it is
    // not stored.
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = evenset::tr ("Audio output");
    options.dialogBackgroundColour = evenset::palette::card;
    options.content.setOwned (new AudioOutputPanel (player->deviceManager));
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;

    // A dialog still open from before is closed first: there is one player.
    delete audioOutputDialog.getComponent();
    auto* dialog = options.launchAsync();
    audioOutputDialog = dialog;

    // The framework sizes the window around its own title bar before it switches to
    // the native one, which then leaves the content that much larger than asked for.
    dialog->setContentComponentSize (520, 320);
    dialog->centreAroundComponent (this, dialog->getWidth(), dialog->getHeight());
}

void MainComponent::setSkin (int skin)
{
    evenset::setSkin (skin);
    applySkin();

    storeSetting (evenset::settingKeys::skin, evenset::skinSettingName (skin));

    // Repaints this component and every child.
    sendLookAndFeelChange();
}

void MainComponent::setLanguage (int language)
{
    evenset::setLanguage (language);

    storeSetting (evenset::settingKeys::language, language == evenset::spanish ? "es" : "en");

    applyTexts();
}

void MainComponent::revealExportedFile()
{
    if (exportedFile != juce::File() && exportedFile.existsAsFile())
        evenset::showInFolder (exportedFile);
}
