/*
 * Gives the framework's widgets the application's skin. The constructor installs the embedded
 * typeface as the default sans-serif face and copies the current palette into the colour ids; the
 * drawing overrides for text buttons, rotary knobs and alert boxes also read the palette directly
 * at paint time. Every font override goes through makeAppFont, so all widget text shares one
 * typeface. Each alert window comes from the base class and gets an AlertSizeKeeper that deletes
 * itself with the window. applySkinColours copies values, so it must run again after a skin
 * change.
 */
#include "app/look/EvensetLookAndFeel.h"

#include "app/look/AppFont.h"
#include "app/look/Skin.h"

#include <algorithm>

EvensetLookAndFeel::EvensetLookAndFeel()
{
    // Through the framework, fonts that ask for the default sans-serif name now resolve to the
    // embedded face.
    setDefaultSansSerifTypeface (evenset::getAppTypeface());
    // Reads the palette as it is now, so setSkin must already have run; before that, every copied
    // colour is transparent black.
    applySkinColours();
}

void EvensetLookAndFeel::applySkinColours()
{
    namespace palette = evenset::palette;

    // First every colour id the framework's widgets read, from a scheme made of the
    // skin: the audio output dialog's lists, combo boxes, toggles and labels, text
    // editors and the rest would otherwise keep the framework's dark defaults (white
    // text) on the light skin's pale panels.
    setColourScheme ({ palette::background, palette::panel, palette::card, palette::border, palette::text,
                       palette::accent, evenset::textOnAccent(), palette::accent, palette::text });
    // Each setColour comes after setColourScheme, because the scheme rewrites every id it covers.
    // The disabled tick takes the dim text colour.
    setColour (juce::ToggleButton::tickDisabledColourId, palette::textDim);

    // Then the application's own choices.
    setColour (juce::ResizableWindow::backgroundColourId, palette::background);
    setColour (juce::PopupMenu::backgroundColourId, palette::card);
    setColour (juce::PopupMenu::textColourId, palette::text);
    setColour (juce::PopupMenu::headerTextColourId, palette::textDim);
    // Alpha 217 of 255 (about 85 % opaque) lets a little of the card show through the highlighted
    // item.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, palette::accent.withAlpha ((juce::uint8) 217));
    setColour (juce::PopupMenu::highlightedTextColourId, evenset::textOnAccent());
    setColour (juce::TextButton::buttonColourId, palette::card);
    setColour (juce::TextButton::buttonOnColourId, palette::accent);
    setColour (juce::TextButton::textColourOffId, palette::text);
    setColour (juce::TextButton::textColourOnId, evenset::textOnAccent());
    setColour (juce::Slider::rotarySliderFillColourId, palette::accent);
    setColour (juce::AlertWindow::backgroundColourId, palette::card);
    setColour (juce::AlertWindow::textColourId, palette::text);
    setColour (juce::AlertWindow::outlineColourId, palette::border);
    setColour (juce::ComboBox::backgroundColourId, palette::panel);
    setColour (juce::ComboBox::textColourId, palette::text);
    setColour (juce::ComboBox::outlineColourId, palette::border);
    setColour (juce::ListBox::backgroundColourId, palette::panel);
    setColour (juce::Label::textColourId, palette::text);
    setColour (juce::ToggleButton::textColourId, palette::text);
    setColour (juce::ToggleButton::tickColourId, palette::accent);
    setColour (juce::ScrollBar::thumbColourId, palette::border);
    setColour (juce::TooltipWindow::backgroundColourId, palette::card);
    setColour (juce::TooltipWindow::textColourId, palette::text);
    setColour (juce::TooltipWindow::outlineColourId, palette::border);
}

void EvensetLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                               const juce::Colour& backgroundColour,
                                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    namespace palette = evenset::palette;

    // One pixel less than the button, and never below zero. With the 0.5 offset, the outline's 1
    // px stroke then lands on whole pixels inside the button.
    const auto w = (float) std::max (button.getWidth() - 1, 0);
    const auto h = (float) std::max (button.getHeight() - 1, 0);
    // The corner radius is 30 % of the height, up to 6 px. A 14 px button (h 13) gets 3.9; any
    // button 21 px or taller gets 6.
    const auto r = std::min (h * 0.3f, 6.0f);
    const juce::Rectangle<float> shape (0.5f, 0.5f, w, h);
    const auto toggled = button.getToggleState();

    // A toggled-on button paints in its on-colour, whatever colour the caller passed.
    auto base = toggled ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;

    // Disabled wins over pressed and hovered. Pressed brightens twice as much as hovered.
    if (! button.isEnabled())
        base = base.withMultipliedAlpha (0.5f);
    else if (shouldDrawButtonAsDown)
        base = base.brighter (0.15f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.brighter (0.07f);

    juce::Path path;
    path.addRoundedRectangle (shape, r);

    // Only a button that stands up casts a shadow; toggled or pressed ones look pushed in.
    if (! toggled && ! shouldDrawButtonAsDown)
        juce::DropShadow (palette::shadow.withMultipliedAlpha (0.7f), 5, { 0, 2 }).drawForPath (g, path);

    g.setGradientFill (juce::ColourGradient::vertical (base.brighter (0.06f), 0.5f, base.darker (0.08f), h + 0.5f));
    g.fillPath (path);

    // A one-pixel line at y 1 between the corners. For a 100 x 24 button (w 99, h 23, r 6) it runs
    // from 6.5 to 93.5. A button too narrow for both corners gets none.
    const auto highlightLeft = r + 0.5f;
    const auto highlightRight = w + 0.5f - r;

    if (highlightRight > highlightLeft)
    {
        g.setColour (palette::highlight);
        g.fillRect (juce::Rectangle<float> (highlightLeft, 1.0f, highlightRight - highlightLeft, 1.0f));
    }

    // A toggled button is outlined in a lighter tone of its own fill; otherwise the border colour
    // is used, lifted while hovered.
    if (toggled)
        g.setColour (base.brighter (0.3f));
    else
        g.setColour (shouldDrawButtonAsHighlighted ? palette::border.brighter (0.25f) : palette::border);

    g.strokePath (path, juce::PathStrokeType (1.0f));
}

juce::Font EvensetLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // 42 % of the button height, up to 13 px. A 24 px button gets about 10.1; any button 31 px or
    // taller gets 13.
    return evenset::makeAppFont (std::min ((float) buttonHeight * 0.42f, 13.0f));
}

namespace
{
// The width of the column an alert window leaves for its icon left of its text.
constexpr int alertIconColumn = 80;

// Keeps a shown alert window at the size it had when it was shown: when the window
// system changes its size, it is set back from the message loop, a few times at most
// (a window manager that insists on another size is not fought for ever). The alert's
// layout is complete when it is shown: nothing adds to it later. Owned by the alert:
// it goes when the alert goes.
class AlertSizeKeeper : private juce::ComponentListener, private juce::AsyncUpdater
{
public:
    // Registers itself on construction and is freed only in componentBeingDeleted, so it must be
    // created with new and never deleted elsewhere.
    explicit AlertSizeKeeper (juce::AlertWindow& a) : alert (a) { alert.addComponentListener (this); }

private:
    // After three restores, the alert keeps whatever size the window system gives it.
    static constexpr int maxRestores = 3;

    juce::Point<int> size() const { return { alert.getWidth(), alert.getHeight() }; }

    // Records the size at the first show. A shownSize of (0, 0) means "not yet shown", so later
    // hides and shows keep the first size.
    void componentVisibilityChanged (juce::Component&) override
    {
        if (alert.isVisible() && shownSize.isOrigin())
            shownSize = size();
    }

    // Resizes before the first show are ignored. The restore is posted rather than done here, so
    // several resizes before the message loop runs collapse into one restore.
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! shownSize.isOrigin() && size() != shownSize && restores < maxRestores)
            triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        // By the time the update runs, the size may already be back; that costs no restore.
        if (size() == shownSize)
            return;

        // setBounds below calls componentMovedOrResized again, but the size then equals shownSize,
        // so it posts no new update.
        ++restores;
        // The centre stays put. A 400 x 200 alert shrunk to 400 x 150 grows back by 25 px above
        // and 25 px below.
        alert.setBounds (alert.getBounds().withSizeKeepingCentre (shownSize.x, shownSize.y));
    }

    // Unregisters and cancels any pending restore before deleting itself, so no callback reaches
    // the freed keeper.
    void componentBeingDeleted (juce::Component&) override
    {
        alert.removeComponentListener (this);
        cancelPendingUpdate();
        delete this;
    }

    juce::AlertWindow& alert;
    juce::Point<int> shownSize;
    int restores = 0;
};
} // namespace

juce::AlertWindow* EvensetLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                          const juce::String& button1, const juce::String& button2,
                                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                                          int numButtons, juce::Component* associatedComponent)
{
    auto* alert = juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType,
                                                           numButtons, associatedComponent);
    // The keeper is not held here: it deletes itself when the alert is deleted.
    new AlertSizeKeeper (*alert);
    return alert;
}

juce::Rectangle<float> EvensetLookAndFeel::getAlertIconArea (const juce::AlertWindow& alert)
{
    if (alert.getAlertType() == juce::MessageBoxIconType::NoIcon)
        return {};

    // Its top level with the title's, 30 px down; at most 48 px, and whole above the
    // window's bottom edge.
    const auto bounds = alert.getLocalBounds().reduced (1).toFloat();
    // Bounds start at (1, 1), so the icon's top is at y 30. The 38 is 29 px above the icon plus 9
    // px below it. For a 300 x 150 alert the side is clamped to 48 and x is 1 + (80 − 48) / 2 =
    // 17. A 60 px tall alert (58 inside) gets a 20 px icon; one 40 px tall or less gets none.
    const auto side = std::clamp (bounds.getHeight() - 38.0f, 0.0f, 48.0f);
    return { bounds.getX() + ((float) alertIconColumn - side) / 2.0f, bounds.getY() + 29.0f, side, side };
}

void EvensetLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                       juce::TextLayout& textLayout)
{
    namespace palette = evenset::palette;
    constexpr float cornerSize = 4.0f;

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    // Clipped to the inner bounds, so nothing painted after this covers the outline ring.
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    auto textLeft = bounds.getX();
    const auto type = alert.getAlertType();

    if (type != juce::MessageBoxIconType::NoIcon)
    {
        const auto area = getAlertIconArea (alert);
        const auto warning = type == juce::MessageBoxIconType::WarningIcon;

        // A rounded triangle or a disc with the sign cut out of it, so that the window's
        // background shows through the sign.
        juce::Path icon;
        auto signArea = area;
        if (warning)
        {
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
            // The sign goes in the lower 70 % of a triangle, where the triangle is wide enough to
            // hold it.
            signArea = area.withTrimmedTop (area.getHeight() * 0.3f);
        }
        else
        {
            icon.addEllipse (area);
        }

        // Any icon type that is neither warning nor info gets the question mark.
        const auto sign = warning ? '!' : type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (evenset::makeAppFont (area.getHeight() * (warning ? 0.6f : 0.7f)),
                              juce::String::charToString ((juce::juce_wchar) sign), signArea.getX(), signArea.getY(),
                              signArea.getWidth(), signArea.getHeight(), juce::Justification::centred, 1);
        // Appends the glyph outlines to the icon path. With even-odd winding, set on the next
        // line, the sign's area counts twice and stays unfilled.
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);

        g.setColour (warning ? palette::red : palette::accent);
        g.fillPath (icon);
        textLeft += alertIconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text starts 30 px down, level with the icon's top. It stops 20 px above the row of
    // buttons.
    textLayout.draw (g, juce::Rectangle<int> (textLeft, 30, bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                            .toFloat());
}

juce::Font EvensetLookAndFeel::getAlertWindowTitleFont()
{
    return evenset::makeAppFont (17.0f);
}

juce::Font EvensetLookAndFeel::getAlertWindowMessageFont()
{
    // Message text matches popup-menu text: the app face at 14 px.
    return getPopupMenuFont();
}

juce::Font EvensetLookAndFeel::getPopupMenuFont()
{
    return evenset::makeAppFont (14.0f);
}

juce::Font EvensetLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return evenset::makeAppFont (13.0f);
}

juce::Font EvensetLookAndFeel::getLabelFont (juce::Label& label)
{
    // Keeps the label's own height but swaps in the application typeface. Other settings of the
    // label's font, such as its style, are not carried over.
    return evenset::makeAppFont (label.getFont().getHeight());
}

void EvensetLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosProportional, float rotaryStartAngle,
                                           float rotaryEndAngle, juce::Slider& slider)
{
    namespace palette = evenset::palette;

    const auto iw = (float) std::max (width - 8, 0);
    const auto ih = (float) std::max (height - 8, 0);
    const auto cx = (float) x + 4.0f + iw / 2.0f;
    const auto cy = (float) y + 4.0f + ih / 2.0f;
    // Leaves a 4 px margin around the knob and 3 px for the stroke. A 60 x 60 knob has iw 52, so
    // radius 23 and a body of 16.
    const auto radius = std::min (iw, ih) / 2.0f - 3.0f;
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto enabled = slider.isEnabled();

    // A knob too small for its ring (under 14 px) shows nothing; one too small for a
    // body (under 28 px) shows its arcs alone.
    if (radius <= 0.0f)
        return;

    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);

    if (! enabled)
        fill = fill.withMultipliedAlpha (0.35f);

    const juce::PathStrokeType stroke (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (palette::knobTrack);
    g.strokePath (track, stroke);

    juce::Path value;
    // min and max order the arc's ends, so a slider whose end angle lies before its start angle
    // still draws its value arc.
    value.addCentredArc (cx, cy, radius, radius, 0.0f, std::min (rotaryStartAngle, angle),
                         std::max (rotaryStartAngle, angle), true);
    g.setColour (fill);
    g.strokePath (value, stroke);

    // The body sits 7 px inside the ring's centre line, clear of the 4 px stroke.
    const auto bodyRadius = radius - 7.0f;

    if (bodyRadius <= 0.0f)
        return;

    const juce::Rectangle<float> body (cx - bodyRadius, cy - bodyRadius, bodyRadius * 2.0f, bodyRadius * 2.0f);
    juce::Path circle;
    circle.addEllipse (body);

    juce::DropShadow (palette::shadow, 8, { 0, 3 }).drawForPath (g, circle);
    g.setGradientFill (juce::ColourGradient::vertical (palette::knobTop, cy - bodyRadius,
                                                       palette::knobBottom, cy + bodyRadius));
    g.fillPath (circle);

    const auto rimSide = std::max (bodyRadius * 2.0f - 1.0f, 0.0f);
    g.setColour (palette::highlight);
    g.drawEllipse (body.getX() + 0.5f, body.getY() + 0.5f, rimSide, rimSide, 1.0f);

    juce::Path pointer;
    // Built pointing straight up (angle zero) around the origin, then rotated and moved to the
    // centre. With a body of 16, it runs from 13 to 5 px from the centre.
    pointer.addRoundedRectangle (-1.5f, 3.0f - bodyRadius, 3.0f, bodyRadius / 2.0f, 1.5f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
    g.setColour (enabled ? palette::knobPointer : palette::textDim);
    g.fillPath (pointer);
}
