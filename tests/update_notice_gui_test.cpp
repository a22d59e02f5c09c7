/*
 * Drives the update notice through evenset::offerRelease and checks what a user would see and
 * trigger. The tests cover button layout and the message area at several sizes, the hidden start
 * and the translated texts, skipping with and without an owner callback, DOWNLOAD colours taken
 * from the skin, the painted card, and which pages reach the browser launcher. Each test builds a
 * fresh UpdateNotice, sizes it, and then offers a release. The language and skin are global
 * settings, so they carry over from one test to the next.
 */
#include "app/UpdateOffer.h"
#include "app/look/EvensetLookAndFeel.h"
#include "app/look/Skin.h"
#include "app/views/UpdateNotice.h"
#include "engine/TextLookup.h"
#include "support/AudioFixtures.h"
#include "support/ComponentRendering.h"
#include "support/FakeBrowserLauncher.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>


namespace
{
namespace palette = evenset::palette;
namespace updates = evenset::updates;
using evenset::fixtures::FakeBrowserLauncher;

// Every release is version 1.0.5 with a fixed mac link. An empty page makes a release without
// notes, and the expected results then hide WHAT'S NEW.
updates::Release release (const char* page, const char* windows = "https://example.org/setup.exe")
{
    updates::Release r;
    r.version = "1.0.5";
    r.page = page;
    r.mac = "https://example.org/evenset.dmg";
    r.windows = windows;
    return r;
}

TEST (UpdateNotice, ButtonsSitFromTheRightAndTheMessageTakesWhatIsLeft)
{
    struct Case
    {
        int w, h;
        bool notes;
        juce::Rectangle<int> skip, download, whatsNew, text;
    };

    // At 518 wide, skip sits at 490 and ends at 514, leaving a 4 pixel right margin. DOWNLOAD ends
    // at 486, a 4 pixel gap before skip, and WHAT'S NEW ends at 386. The text starts at 12 and
    // stops 8 short of the next button: 12+262=274=282-8 with notes, and 12+370=382=390-8 without.
    // When space runs out, the x positions clamp at 4, the widths clamp at 0, and the text area
    // sits at -4.
    const Case cases[] = {
        { 518, 30, true, { 490, 3, 24, 24 }, { 390, 3, 96, 24 }, { 282, 3, 104, 24 }, { 12, 2, 262, 26 } },
        { 518, 30, false, { 490, 3, 24, 24 }, { 390, 3, 96, 24 }, {}, { 12, 2, 370, 26 } },
        // Narrower than the buttons: WHAT'S NEW shrinks first, then DOWNLOAD.
        { 200, 30, true, { 172, 3, 24, 24 }, { 72, 3, 96, 24 }, { 4, 3, 64, 24 }, { -4, 2, 0, 26 } },
        { 100, 30, true, { 72, 3, 24, 24 }, { 4, 3, 64, 24 }, { 4, 3, 0, 24 }, { -4, 2, 0, 26 } },
        { 20, 30, true, { 4, 3, 12, 24 }, { 4, 3, 0, 24 }, { 4, 3, 0, 24 }, { -4, 2, 0, 26 } },
        { 0, 0, false, { 4, 3, 0, 0 }, { 4, 3, 0, 0 }, {}, { -4, 2, 0, 0 } },
    };

    // Bounds are read only after the release is offered, because the expected WHAT'S NEW
    // visibility depends on the release's page.
    for (const auto& c : cases)
    {
        UpdateNotice notice;
        notice.setSize (c.w, c.h);
        evenset::offerRelease (notice, release (c.notes ? "https://example.org/notes" : ""));

        // This label names the failing case in each expectation's message.
        const auto what = juce::String (c.w) + "x" + juce::String (c.h) + (c.notes ? " notes" : "");
        EXPECT_EQ (notice.skipButton.getBounds(), c.skip) << what;
        EXPECT_EQ (notice.downloadButton.getBounds(), c.download) << what;
        EXPECT_EQ (notice.whatsNewButton.isVisible(), c.notes) << what;

        if (c.notes)
        {
            EXPECT_EQ (notice.whatsNewButton.getBounds(), c.whatsNew) << what;
        }

        EXPECT_EQ (notice.getTextArea(), c.text) << what;

        // Any size paints.
        EXPECT_EQ (evenset::testing::renderComponent (notice, juce::Colours::black).getWidth(), std::max (c.w, 1));
    }
}

TEST (UpdateNotice, StartsHiddenWithUntranslatedSkipButtonAndShowsTheRelease)
{
    evenset::setLanguage (0);
    UpdateNotice notice;
    EXPECT_FALSE (notice.isVisible());
    // The skip button shows the same single character in every language; only its tooltip is
    // translated.
    EXPECT_EQ (notice.skipButton.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0x00d7));
    EXPECT_EQ (notice.downloadButton.getButtonText(), "DOWNLOAD");
    EXPECT_EQ (notice.whatsNewButton.getButtonText(), "WHAT'S NEW");
    EXPECT_EQ (notice.skipButton.getTooltip(), "Skip this version");

    // None of the three buttons takes keyboard focus.
    for (auto* b : { &notice.downloadButton, &notice.whatsNewButton, &notice.skipButton })
        EXPECT_FALSE (b->getWantsKeyboardFocus());

    notice.setSize (518, 30);
    evenset::offerRelease (notice, release ("https://example.org/notes"));
    EXPECT_TRUE (notice.isVisible());
    EXPECT_EQ (notice.getVersion(), "1.0.5");

    // A later release replaces the shown one.
    auto later = release ("");
    later.version = "1.0.6";
    evenset::offerRelease (notice, later);
    EXPECT_FALSE (notice.whatsNewButton.isVisible());
    EXPECT_EQ (notice.getVersion(), "1.0.6");

    // After switching to language 1, updateTexts must re-read every label. The EXPECT_NE shows
    // that this language really differs from English, and the language is set back to 0 so later
    // tests see English.
    evenset::setLanguage (1);
    notice.updateTexts();
    EXPECT_EQ (notice.downloadButton.getButtonText(), evenset::tr ("DOWNLOAD"));
    EXPECT_NE (notice.downloadButton.getButtonText(), "DOWNLOAD");
    EXPECT_EQ (notice.whatsNewButton.getButtonText(), evenset::tr ("WHAT'S NEW"));
    EXPECT_EQ (notice.skipButton.getTooltip(), evenset::tr ("Skip this version"));
    evenset::setLanguage (0);
}

TEST (UpdateNotice, SkippingHidesTheNoticeAndHandsOverTheRelease)
{
    UpdateNotice notice;
    notice.setSize (518, 30);
    evenset::offerRelease (notice, release ("https://example.org/notes"));

    // Without an owner's function it only hides.
    notice.skipButton.triggerClick();
    // Hiding is only observed after messages are pumped, so the test waits for the notice to
    // disappear, with 30000 passed as the limit.
    ASSERT_TRUE (evenset::fixtures::pumpMessagesUntil ([&] { return ! notice.isVisible(); }, 30000));

    juce::String skipped;
    bool hiddenWhenCalled = false;
    // Offering again shows the notice and installs the skip callback. The callback records the
    // version and whether the notice was already hidden, since hiding must come before the
    // hand-over.
    evenset::offerRelease (notice, release (""),
                           [&] (const updates::Release& r)
                           {
                               skipped = r.version;
                               hiddenWhenCalled = ! notice.isVisible();
                           });
    notice.skipButton.triggerClick();
    ASSERT_TRUE (evenset::fixtures::pumpMessagesUntil ([&] { return skipped.isNotEmpty(); }, 30000));
    EXPECT_EQ (skipped, "1.0.5");
    EXPECT_TRUE (hiddenWhenCalled);
}

TEST (UpdateNotice, DownloadIsColouredFromTheSkinWhenTheTextsAreSet)
{
    // The skin in effect when the notice is built decides DOWNLOAD's colours. The button
    // background is the accent in every skin, while the text colour differs only for skin 1.
    for (int skin : { 0, 1, 2 })
    {
        evenset::setSkin (skin);
        UpdateNotice notice;
        EXPECT_EQ (notice.downloadButton.findColour (juce::TextButton::buttonColourId), palette::accent) << skin;
        EXPECT_EQ (notice.downloadButton.findColour (juce::TextButton::textColourOffId).getARGB(),
                   skin == 1 ? 0xff24180cu : 0xff000000u)
            << skin;
    }

    // A skin change alone leaves DOWNLOAD as it was until the texts are set again.
    evenset::setSkin (1);
    // The notice is built under skin 1 and then the skin switches to 0. The old text colour stays
    // until updateTexts applies the current skin.
    UpdateNotice notice;
    evenset::setSkin (0);
    EXPECT_EQ (notice.downloadButton.findColour (juce::TextButton::textColourOffId).getARGB(), 0xff24180cu);
    notice.updateTexts();
    EXPECT_EQ (notice.downloadButton.findColour (juce::TextButton::textColourOffId).getARGB(), 0xff000000u);
}

TEST (UpdateNotice, PaintsACardWithAnAccentOutlineAndTheMessageLeftOfTheButtons)
{
    evenset::setSkin (2);
    EvensetLookAndFeel lnf;
    UpdateNotice notice;
    notice.setLookAndFeel (&lnf);
    notice.setSize (518, 30);
    evenset::offerRelease (notice, release ("https://example.org/notes"));

    const auto image = evenset::testing::renderComponent (notice, palette::background);
    // Pixels at x=200 on rows 0 and 29 lie on the top and bottom outline and must be near the
    // accent. Pixel (8,4) is inside the card, which is the card colour at alpha 0xf5 over the
    // background.
    EXPECT_LE (evenset::testing::colourDistance (image.getPixelAt (200, 0), palette::accent), 40);
    EXPECT_LE (evenset::testing::colourDistance (image.getPixelAt (200, 29), palette::accent), 40);
    EXPECT_LE (evenset::testing::colourDistance (image.getPixelAt (8, 4),
                                                 palette::background.overlaidWith (palette::card.withAlpha ((juce::uint8) 0xf5))),
               2);

    // The message is drawn in the text colour inside its area and nowhere beside it.
    const auto text = notice.getTextArea();
    EXPECT_GT (evenset::testing::countPixelsNear (image, text, palette::text, 40), 20);
    // The 6 pixel strip right of the text area falls in the 8 pixel gap before WHAT'S NEW, so no
    // text may reach it.
    EXPECT_EQ (evenset::testing::countPixelsNear (image, { text.getRight() + 1, 3, 6, 24 }, palette::text, 40), 0);
    // The look and feel is detached before lnf goes out of scope at the end of the test.
    notice.setLookAndFeel (nullptr);
}

TEST (UpdateNotice, DownloadAndWhatsNewOpenTheirPagesInTheBrowser)
{
    // The maker's home page is the fallback whenever the release's page is not opened.
    const auto home = updates::makerHomePage();

    struct Case
    {
        const char *page, *windows;
        juce::String download, notes;
        bool whatsNew;
    };

    // DOWNLOAD opens the release's page even when a windows link is given. Only the https page is
    // opened and offered. Empty, http, ftp and command-like pages fall back to the home page and
    // hide WHAT'S NEW.
    const Case cases[] = {
        { "https://example.org/notes?v=1.0.5&from=app", "https://example.org/setup.exe",
          "https://example.org/notes?v=1.0.5&from=app", "https://example.org/notes?v=1.0.5&from=app", true },
        { "", "https://example.org/setup.exe", home, home, false },
        { "", "", home, home, false },
        // A page that is not opened is not offered either: WHAT'S NEW would open the
        // home page, as DOWNLOAD does.
        { "http://example.org/notes", "", home, home, false },
        { "ftp://example.org/notes", "", home, home, false },
        // A page that would change the launcher's command is never handed to it.
        { "https://example.org/$(touch pwned)", "", home, home, false },
    };

    for (const auto& c : cases)
    {
        // Constructed with true, the launcher records each page it is asked to open, and
        // waitForOpened waits until that many pages are listed.
        FakeBrowserLauncher launcher (true);
        UpdateNotice notice;
        notice.setSize (518, 30);
        evenset::offerRelease (notice, release (c.page, c.windows));

        notice.downloadButton.triggerClick();
        auto opened = launcher.waitForOpened (1);
        ASSERT_EQ (opened.size(), 1) << c.page;
        EXPECT_EQ (opened[0], c.download) << c.page;
        EXPECT_TRUE (notice.isVisible());

        // WHAT'S NEW is offered only with a notes page it opens; its action falls back the
        // same way.
        EXPECT_EQ (notice.whatsNewButton.isVisible(), c.whatsNew) << c.page;
        // When WHAT'S NEW is hidden, onReleaseNotes is called directly, so its fallback is still
        // checked.
        if (notice.whatsNewButton.isVisible())
            notice.whatsNewButton.triggerClick();
        else
            notice.onReleaseNotes();

        opened = launcher.waitForOpened (2);
        ASSERT_EQ (opened.size(), 2) << c.page;
        EXPECT_EQ (opened[1], c.notes) << c.page;
        EXPECT_TRUE (notice.isVisible());
    }
}

TEST (UpdateNotice, WithoutAnyBrowserNothingBreaks)
{
    // Constructed with false, the launcher stands for a system without a browser. The clicks must
    // leave the notice shown and write no log.
    FakeBrowserLauncher none (false);
    UpdateNotice notice;
    notice.setSize (518, 30);
    evenset::offerRelease (notice, release ("https://example.org/notes"));

    notice.downloadButton.triggerClick();
    notice.whatsNewButton.triggerClick();
    // Pending messages are pumped so that any deferred open has run before the checks.
    ASSERT_TRUE (evenset::fixtures::pumpPendingMessages());
    EXPECT_TRUE (notice.isVisible());
    EXPECT_FALSE (none.log().exists());
}
} // namespace
