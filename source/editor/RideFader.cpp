/*
 * Shows a gain on a vertical dB scale and, in Read mode, turns the pointer's height into a
 * parameter value. computeGeometry is the one source of the layout: yFor maps decibels to pixels
 * for painting, and valueForPointer does the reverse for the mouse. A drag only writes the
 * parameter; the handle follows when repaintChanges next finds that currentValue has moved. That
 * call stores the value in requestedValue, which the next paint draws.
 */
#include "RideFader.h"

#include "ChangingText.h"
#include "NumberText.h"
#include "Palette.h"

#include <cmath>

namespace
{
constexpr float scaleTop = 34.0f;
constexpr float scaleRangeDb = 24.0f;

// Values less than a tenth apart can share a text (3.01 and 3.04 both read "+3.0 dB"), which lets
// repaintChanges leave the readout alone.
juce::String readoutText (float value)
{
    return NumberText::signedOneDecimal (value) + " dB";
}

// Used both to draw the readout and to request its repaint, so the two areas can't drift apart.
juce::Rectangle<float> readoutArea (float width, float height)
{
    const float readoutHeight = juce::jmin (height, 32.0f);
    return { 0.0f, height - readoutHeight, width, readoutHeight };
}
} // namespace

RideFader::RideFader (TovelProcessor& processor, FontSet& fontSet)
    : processorRef (processor), fonts (&fontSet)
{
}

//==============================================================================
float RideFader::Geometry::yFor (float decibels) const noexcept
{
    // Not clamped: a value beyond ±24 dB lands outside the scale.
    return zeroY - (decibels / scaleRangeDb) * (scaleLength / 2.0f);
}

RideFader::Geometry RideFader::computeGeometry (float width, float height) noexcept
{
    Geometry geometry;
    geometry.centreX = width / 2.0f;
    // At height 200 the scale is 126 long, from y 34 to 160, with 0 dB at y 97. Without the clamps
    // a small fader would get a negative length and an upside-down scale.
    geometry.scaleLength = juce::jmax (0.0f, juce::jmax (0.0f, height - 68.0f) - 6.0f);
    geometry.zeroY = scaleTop + geometry.scaleLength / 2.0f;
    return geometry;
}

std::optional<float> RideFader::valueForPointer (int y, float height) noexcept
{
    // The width affects only centreX, so 0 will do here.
    const float half = computeGeometry (0.0f, height).scaleLength / 2.0f;

    // A fader 74 px high or less has no scale to map the pointer onto; dividing by its
    // zero length would give an infinite or undefined value.
    if (! (half > 0.0f))
        return std::nullopt;

    // The inverse of yFor. At height 200, y 65 gives (34 + 63 - 65) / 63 * 24, about 12.2 dB; a
    // pointer dragged past either end holds at ±24.
    const float value = (scaleTop + half - (float) y) / half * scaleRangeDb;
    return juce::jlimit (-scaleRangeDb, scaleRangeDb, value);
}

//==============================================================================
bool RideFader::isInReadMode() const
{
    const auto* mode = processorRef.parameters.getRawParameterValue ("mode");
    return mode != nullptr && (int) mode->load() == (int) AutomationMode::read;
}

juce::RangedAudioParameter* RideFader::rideParameter() const
{
    return processorRef.parameters.getParameter ("tovel");
}

void RideFader::mouseDown (const juce::MouseEvent& event)
{
    if (! isInReadMode())
        return;

    if (! valueForPointer (event.y, (float) getHeight()).has_value())
        return;

    if (auto* parameter = rideParameter())
    {
        // Opened before the first value is written, so that the jump made by the press itself
        // belongs to the gesture.
        parameter->beginChangeGesture();
        gestureOpen = true;
    }

    // The press counts as a first drag step: the value jumps to the pointer at once.
    mouseDrag (event);
}

void RideFader::mouseDrag (const juce::MouseEvent& event)
{
    // Checked on each move, since the mode can change mid-drag; the value then stops following,
    // while the gesture stays open until release.
    if (! isInReadMode())
        return;

    if (const auto value = valueForPointer (event.y, (float) getHeight()))
        setParameterPlainValue (rideParameter(), *value);
}

void RideFader::mouseUp (const juce::MouseEvent&)
{
    // A gesture this fader opened is closed on release even if the mode left Read during
    // the drag; otherwise the host would be left recording a touch that never ends.
    if (gestureOpen)
    {
        gestureOpen = false;

        if (auto* parameter = rideParameter())
            parameter->endChangeGesture();
    }
}

//==============================================================================
void RideFader::paint (juce::Graphics& g)
{
    if (! drawnElsewhere)
        paintStaticParts (g);

    paintHandleAndReadout (g);
}

LayerKey RideFader::layerKey() const
{
    const auto view = processorRef.getView();
    const bool readMode = (int) view.getRawValue (modeIndex) == (int) AutomationMode::read;
    // paintStaticParts reads these by position, so the order must change in both places. All modes
    // other than Read give the same 0.
    return { readMode ? 1.0f : 0.0f, view.getRawValue (upIndex), view.getRawValue (downIndex) };
}

void RideFader::paintStaticParts (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto geometry = computeGeometry (width, height);
    const auto cx = geometry.centreX;

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 16.0f);
    g.setColour (Palette::panelEdge);
    // Inset by half a pixel so that the one-pixel outline lies wholly inside the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, width - 1.0f), juce::jmax (0.0f, height - 1.0f), 16.0f, 1.0f);

    g.setFont (fonts->mono (11.0f));
    g.setColour (Palette::textSecondary);
    g.drawText ("RIDE", juce::Rectangle<float> (0.0f, 8.0f, width, juce::jmax (0.0f, juce::jmin (height, 30.0f) - 8.0f)), juce::Justification::centred, true);

    const auto key = layerKey();
    const bool readMode = key[0] != 0.0f;
    const float up = key[1];
    const float down = key[2];

    // In Read mode automation may use the whole scale; otherwise the band shows the
    // user's limits.
    const float bandTop = geometry.yFor (readMode ? scaleRangeDb : up);
    // Range down is a positive amount, hence the minus: up 6 and down 12 at height 200 give a band
    // from y 81.25 to 128.5.
    const float bandBottom = geometry.yFor (readMode ? -scaleRangeDb : -down);
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (cx - 14.0f, bandTop, 28.0f, bandBottom - bandTop, 6.0f);

    g.setFont (fonts->mono (10.0f));

    // The limits are whole-number copies of scaleRangeDb and must change with it.
    for (int d = -24; d <= 24; d += 6)
    {
        const float y = geometry.yFor ((float) d);

        if (d == 0)
        {
            g.setColour (Palette::textSecondary);
            g.drawLine (10.0f, y, cx - 18.0f, y, 1.5f);
        }
        else
        {
            g.setColour (Palette::border);
            g.drawLine (10.0f, y, cx - 18.0f, y, 1.0f);
        }

        g.setColour (Palette::textDim);
        g.drawText ((d > 0 ? "+" : "") + juce::String (d), juce::Rectangle<float> (cx + 18.0f, y - 7.0f, 30.0f, 14.0f), juce::Justification::centredLeft, true);
    }
}

float RideFader::currentValue() const
{
    const auto view = processorRef.getView();
    const bool readMode = (int) view.getRawValue (modeIndex) == (int) AutomationMode::read;
    return readMode ? view.getRawValue (tovelIndex) : view.rideState.currentGainDb.load();
}

juce::Rectangle<float> RideFader::handleExtent (float value) const
{
    // The grip is 40 wide and 8 high around the value, the bar runs from it to the 0 dB
    // line; two pixels to spare take in the edges that antialiasing touches.
    const auto geometry = computeGeometry ((float) getWidth(), (float) getHeight());
    const float yp = geometry.yFor (value);
    const float top = juce::jmin (yp - 4.0f, geometry.zeroY);
    // For +12 dB at height 200 the grip is centred on y 65.5, so the extent runs from 61.5 to 97.5
    // before the spare pixels.
    const float bottom = juce::jmax (yp + 4.0f, geometry.zeroY + 0.5f);
    return juce::Rectangle<float> (geometry.centreX - 20.0f, top, 40.0f, bottom - top).expanded (2.0f);
}

void RideFader::repaintChanges()
{
    const float value = currentValue();

    // An empty requestedValue equals no number, so the first call always goes on to a full
    // repaint.
    if (requestedValue == value)
        return;

    if (requestedValue.has_value())
    {
        // The old extent is included to erase the handle from where it was.
        repaint (handleExtent (*requestedValue).getUnion (handleExtent (value)).getSmallestIntegerContainer());

        if (readoutText (*requestedValue) != readoutText (value))
            repaint (readoutArea ((float) getWidth(), (float) getHeight()).getSmallestIntegerContainer());
    }
    else
    {
        repaint();
    }

    // Stored last, because the areas above are worked out from the previous value.
    requestedValue = value;
}

void RideFader::paintHandleAndReadout (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto geometry = computeGeometry (width, height);
    const auto cx = geometry.centreX;

    const float value = requestedValue.value_or (currentValue());
    const float yp = geometry.yFor (value);

    g.setColour (Palette::gold);
    // The sizes of the bar and grip are repeated in handleExtent; enlarging them only here would
    // leave remnants behind a moving handle.
    g.fillRoundedRectangle (cx - 5.0f, juce::jmin (yp, geometry.zeroY), 10.0f, std::abs (yp - geometry.zeroY) + 0.5f, 3.0f);
    g.fillRoundedRectangle (cx - 20.0f, yp - 4.0f, 40.0f, 8.0f, 4.0f);

    g.setFont (FontSet::make (fonts->monoBold, 15.0f));
    g.setColour (Palette::text);
    drawChangingText (g, readoutText (value), readoutArea (width, height), juce::Justification::centred);
}
