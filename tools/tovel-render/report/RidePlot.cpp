// The editor's graph, stretched over a whole file. Geometry and colours follow the graph
// in the plug-in; the width is fixed and the time axis is scaled to the file instead.

#include "report/RidePlot.h"

#include "io/AtomicFileWrite.h"

#include <editor/FontSet.h>
#include <editor/Palette.h>

#include <mutex>

namespace
{
// The typefaces are built once and shared: FreeType's face cache is not meant to be
// filled from several threads at once, so drawing is serialised too.
std::mutex& plotMutex()
{
    // A static inside the function is built on first use, and the language makes that safe even
    // when several threads arrive together.
    static std::mutex mutex;
    return mutex;
}

const FontSet& plotFonts()
{
    // Built by the first drawing, which already holds plotMutex, and reused by later ones.
    static const FontSet fonts = FontSet::createEmbedded();
    return fonts;
}

// Picks the shortest form that fits: tenths when the step is below a second, then plain seconds up
// to 59, then minutes, then hours. 75 gives "1:15" and 3725 gives "1:02:05".
juce::String formatTime (double seconds, double step)
{
    const int whole = (int) std::round (seconds);

    if (step < 1.0)
        return juce::String (seconds, 1) + "s";

    if (whole < 60)
        return juce::String (whole) + "s";

    if (whole < 3600)
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);

    return juce::String (whole / 3600) + ":" + juce::String ((whole / 60) % 60).paddedLeft ('0', 2) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
} // namespace

double ridePlotTimeStep (double durationSeconds)
{
    static const double steps[] = { 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200 };

    // Takes the first step that divides the duration into at most 12 parts. For 200 s, 15 still
    // gives 13.3 parts, so 30 is chosen.
    for (double step : steps)
        if (durationSeconds / step <= 12.0)
            return step;

    // Past 24 hours even 7200 s gives more than 12 parts, so the step becomes a whole number of
    // hours: 100000 s is 2.3 times 12 hours, rounded up to a step of 3 hours.
    return 3600.0 * std::ceil (durationSeconds / (12.0 * 3600.0));
}

namespace
{
/** Where everything sits: the editor's graph geometry over the picture's size. */
struct PlotLayout
{
    // Divides the height from top to bottom: header, gap, level graph, gap, gain strip, time
    // labels. At 600 high, the graph runs from 38 to 484 and the strip from 494 to 564. The
    // duration is held at 1 ms or more because the time scales divide by it.
    PlotLayout (int width, int height, double durationSeconds)
        : W ((float) width), H ((float) height), duration (juce::jmax (durationSeconds, 1.0e-3))
    {
        c = juce::jmax (0.0f, W - 32.0f);
        r = 16.0f + c;
        const float axisHeight = 22.0f;
        const float v = juce::jmax (0.0f, H - 28.0f - axisHeight);
        // Each part takes at most what is left, so in a very low picture the parts shrink to
        // nothing instead of turning negative.
        hh = juce::jmin (v, 18.0f);
        const float gh = juce::jmin (v - hh, 6.0f);
        yTop = 14.0f + hh + gh;
        const float rest = v - hh - gh;
        sh = juce::jmin (rest, 70.0f);
        ys = yTop + rest - sh;
        lh = (rest - sh) - juce::jmin (rest - sh, 10.0f);
        yBot = yTop + lh;
    }

    // 0 dB lies at the top of the graph and -60 at the bottom; values outside are held at the
    // edge. At 600 high, -30 lands halfway, at 261.
    float yLevel (float d) const { return yBot - (juce::jlimit (-60.0f, 0.0f, d) + 60.0f) / 60.0f * lh; }
    // No gain lies on the middle of the strip and 24 dB either way reaches its edges. In a strip
    // from 494 to 564, +12 dB lands at 511.5.
    float yGain (float gain) const { return ys + sh / 2.0f - juce::jlimit (-24.0f, 24.0f, gain) / 24.0f * sh / 2.0f; }
    // The graph starts at 50 to leave room for the level labels, while the strip starts at 16.
    // Both end at r, so a moment has a different x in each until the right edge, and each trace
    // needs its own function.
    float xLevel (double t) const { return left + (float) (t / duration) * (r - left); }
    float xGain (double t) const { return 16.0f + (float) (t / duration) * c; }

    float W, H;
    double duration;
    float c = 0, r = 0, hh = 0, yTop = 0, sh = 0, ys = 0, lh = 0, yBot = 0;
    static constexpr float left = 50.0f;
};

void drawPanel (juce::Graphics& g, const PlotLayout& layout, const FontSet& fonts, const juce::String& title)
{
    const float W = layout.W, H = layout.H, c = layout.c, hh = layout.hh;

    // Panel, caption and legend.
    g.setColour (Palette::background);
    g.fillAll();
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 16.0f);
    g.setColour (Palette::panelEdge);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, W - 1.0f), juce::jmax (0.0f, H - 1.0f), 16.0f, 1.0f);

    const juce::Rectangle<float> header (16.0f, 14.0f, c, hh);
    g.setFont (fonts.mono (11.0f));
    g.setColour (Palette::textSecondary);
    // The 200 taken off the right keeps a long title clear of the legend, whose three slots of 64
    // need 192.
    g.drawText (title.toUpperCase(), header.withTrimmedRight (200.0f), juce::Justification::centredLeft, true);

    struct Entry
    {
        const char* text;
        juce::Colour colour;
    };
    const Entry legend[] = { { "RIDE", Palette::gold }, { "OUT", Palette::text }, { "IN", Palette::textDim } };
    // Slots are taken from the right edge inwards, so the first entry stands furthest right and
    // the legend reads IN, OUT, RIDE.
    float remaining = c;

    for (const auto& entry : legend)
    {
        const float slot = juce::jmin (64.0f, remaining);
        remaining -= slot;
        const float sx = 16.0f + remaining;
        g.setColour (entry.colour);
        g.fillRoundedRectangle (sx + 10.0f, header.getY() + (hh - 3.0f) / 2.0f, 14.0f, 3.0f, 1.5f);
        g.drawText (entry.text, juce::Rectangle<float> (sx + 30.0f, header.getY(), juce::jmax (0.0f, slot - 30.0f), hh), juce::Justification::centredLeft, false);
    }
}

void drawScales (juce::Graphics& g, const PlotLayout& layout, const FontSet& fonts, float targetDb, float floorDb)
{
    const float left = PlotLayout::left, r = layout.r, yTop = layout.yTop, lh = layout.lh, ys = layout.ys, sh = layout.sh;
    const double duration = layout.duration;
    auto yLevel = [&] (float d)
    { return layout.yLevel (d); };
    auto xLevel = [&] (double t)
    { return layout.xLevel (t); };

    // Level scale.
    g.setFont (fonts.mono (10.0f));

    for (int n = 0; n >= -60; n -= 12)
    {
        const float y = yLevel ((float) n);
        g.setColour (Palette::panelEdge);
        // Rounding down to a whole pixel keeps a line of height 1 sharp instead of spread over two
        // rows.
        g.fillRect (left, std::floor (y), r - left, 1.0f);
        g.setColour (Palette::textDim);
        g.drawText (juce::String (n), juce::Rectangle<float> (16.0f, y - 7.0f, 30.0f, 14.0f), juce::Justification::centredLeft, false);
    }

    // Time axis: a faint line through both areas and a label under the strip.
    const double step = ridePlotTimeStep (duration);

    // Adding a step such as 0.1 repeatedly can drift just past the duration; the small margin
    // keeps the last label in that case.
    for (double t = 0.0; t <= duration + 1.0e-9; t += step)
    {
        const float x = xLevel (t);
        g.setColour (Palette::panelEdge);
        g.fillRect (std::floor (x), yTop, 1.0f, lh);
        g.setColour (Palette::textDim);
        g.drawText (formatTime (t, step), juce::Rectangle<float> (x - 30.0f, ys + sh + 4.0f, 60.0f, 14.0f), juce::Justification::centred, false);
    }

    // Target (dashed) and Ignore Below.
    {
        // createDashedStroke turns the line into the outlines of its dashes, 6 long with gaps of
        // 5, which is why the result is filled and not stroked.
        juce::Path line;
        line.startNewSubPath (left, yLevel (targetDb));
        line.lineTo (r, yLevel (targetDb));
        juce::Path dashed;
        const float dashes[] = { 6.0f, 5.0f };
        juce::PathStrokeType (1.2f).createDashedStroke (dashed, line, dashes, 2, {}, 1.0f);
        g.setColour (Palette::textSecondary);
        g.fillPath (dashed);
    }

    g.setColour (Palette::border);
    g.fillRect (left, std::floor (yLevel (floorDb)), r - left, 1.0f);
    g.setColour (Palette::textDim);
    g.drawText ("IGNORE BELOW", juce::Rectangle<float> (r - 120.0f, yLevel (floorDb) + 2.0f, 120.0f, 14.0f), juce::Justification::centredRight, true);

    // Gain strip.
    const float c = layout.c;
    // The strip's filled background would hide anything already there, so it has to be drawn
    // before the gain trace.
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (16.0f, ys, c, sh, 8.0f);
    g.setColour (Palette::border);
    g.fillRect (16.0f, std::floor (ys + sh / 2.0f), r - 16.0f, 1.0f);
}

/** The traces: each column from its least to its most value; the level traces break where
    the vocal is inactive, the gain never does. */
void drawTraces (juce::Graphics& g, const PlotLayout& layout, const RideTrace& trace)
{
    auto yLevel = [&] (float d)
    { return layout.yLevel (d); };
    auto yGain = [&] (float gain)
    { return layout.yGain (gain); };

    juce::Path inTrace, outTrace, gainTrace;
    // One flag serves both level traces, since they break and resume at the same columns.
    bool levelRunning = false;

    // A column spans from its least to its most value; one of a single point is that point.
    auto extend = [] (juce::Path& path, float x, float y0, float y1, bool start)
    {
        if (start)
            path.startNewSubPath (x, y0);
        else
            path.lineTo (x, y0);

        if (y1 != y0)
            path.lineTo (x, y1);
    };

    for (const auto& column : trace.columns())
    {
        // The first column is recognised by its address, which works because columns() returns a
        // reference to the same vector each time. Only that column starts the gain path; the rest
        // extend it.
        extend (gainTrace, layout.xGain (column.time), yGain (column.gain.least), yGain (column.gain.most), &column == trace.columns().data());

        if (! column.active)
        {
            // The next active column then starts a new piece of the path, leaving a gap instead of
            // a line across the pause.
            levelRunning = false;
            continue;
        }

        const float x = layout.xLevel (column.time);
        extend (inTrace, x, yLevel (column.in.least), yLevel (column.in.most), ! levelRunning);
        extend (outTrace, x, yLevel (column.out.least), yLevel (column.out.most), ! levelRunning);
        levelRunning = true;
    }

    // Later strokes cover earlier ones, so the output stays visible where it runs over the input.
    g.setColour (Palette::textDim.withAlpha (0.8f));
    g.strokePath (inTrace, juce::PathStrokeType (1.5f));
    g.setColour (Palette::text);
    g.strokePath (outTrace, juce::PathStrokeType (2.0f));
    g.setColour (Palette::gold);
    g.strokePath (gainTrace, juce::PathStrokeType (2.0f));
}

void drawTargetTag (juce::Graphics& g, const PlotLayout& layout, const FontSet& fonts, float targetDb)
{
    // Target tag.
    const juce::Rectangle<float> tag (layout.r - 112.0f, layout.yLevel (targetDb) - 10.0f, 112.0f, 20.0f);
    // The tag is centred on the target line at the right edge, and its fill hides the lines and
    // traces beneath so that the text stays legible.
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (tag, 10.0f);
    g.setColour (Palette::border);
    g.drawRoundedRectangle (tag, 10.0f, 1.0f);
    g.setColour (Palette::text);
    g.setFont (fonts.mono (10.0f));
    g.drawText ("TARGET " + juce::String (targetDb, 1), tag, juce::Justification::centred, true);
}
} // namespace

juce::Image drawRidePlot (const RideTrace& trace, double durationSeconds, float targetDb, float floorDb, const juce::String& title, int width, int height)
{
    // Held until the image is returned, so the first use of the fonts is covered as well as the
    // drawing.
    const std::lock_guard<std::mutex> lock (plotMutex());
    const auto& fonts = plotFonts();

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    const PlotLayout layout (width, height, durationSeconds);

    // Each call paints over the one before: the panel fills the whole picture and so comes first,
    // and the tag must stay on top.
    drawPanel (g, layout, fonts, title);
    drawScales (g, layout, fonts, targetDb, floorDb);
    drawTraces (g, layout, trace);
    drawTargetTag (g, layout, fonts, targetDb);
    return image;
}

// Works on a finished image and does not take plotMutex, so encoding is not serialised as drawing
// is. The PNG goes straight into the stream given to the callback, whose result is the encoder's
// own.
bool writeRidePlot (const juce::File& file, const juce::Image& image, juce::String& error)
{
    return writeFileAtomically (
        file,
        [&image] (juce::OutputStream& stream)
        { return juce::PNGImageFormat().writeImageToStream (image, stream); },
        "the picture cannot be written",
        error);
}
