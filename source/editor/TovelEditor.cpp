#include "TovelEditor.h"

#include "ChangingText.h"
#include "HelpTexts.h"
#include "JuceCompat.h"
#include "NumberText.h"
#include "Palette.h"
#include "StandaloneWindowIcon.h"

namespace
{
struct ModeButtonInfo
{
    const char* text;
    const char* tooltip;
};

constexpr ModeButtonInfo modeButtonTable[] = {
    { "Ride", "Rides the vocal live" },
    { "Write", "Rides live and records the moves into FL as automation" },
    { "Read", "Plays back the recorded automation so you can edit it" },
};

/** Hands a child's still parts to the window's static layer: the child then paints only
    what moves, and the layer draws paintStill anew whenever the child's key changes. */
template <typename Part>
void drawStillPartsInLayer (StaticLayer& layer, Part& part, void (Part::*paintStill) (juce::Graphics&))
{
    part.setDrawnByWindow (true);
    layer.addPart (
        part, [&part]
        { return part.layerKey(); },
        [&part, paintStill] (juce::Graphics& g)
        { (part.*paintStill) (g); });
}

struct KnobInfo
{
    const char* parameterId;
    const char* caption;
    const char* helpText;
};

const KnobInfo knobTable[] = {
    { "target", "Target", HelpTexts::target },
    { "speed", "Speed", HelpTexts::speed },
    { "output", "Output", HelpTexts::output },
    { "up", "Range up", HelpTexts::up },
    { "down", "Range down", HelpTexts::down },
    { "floor", "Ignore below", HelpTexts::floor },
    { "quiet", "Breaths", HelpTexts::quiet },
    { "deess", "De-ess", HelpTexts::deess },
    { "beat", "Follow beat", HelpTexts::beat },
};

/** The embedded typefaces, made once and shared by every editor of the process.

    The framework keeps recently drawn text (with the typeface it was drawn in) in a cache
    of its own that outlives the editor. With typefaces made anew for every editor, each
    closed editor's typefaces, font data included, stayed alive in that cache; opening and
    closing the window a hundred times held on to megabytes. Shared typefaces keep the
    cache's entries pointing at the same four faces. Message thread only. */
class SharedTypefaces final : public juce::DeletedAtShutdown
{
public:
    static const FontSet& get()
    {
        if (instance == nullptr)
            instance = new SharedTypefaces();

        return instance->fonts;
    }

    ~SharedTypefaces() override { instance = nullptr; }

private:
    SharedTypefaces() = default;

    FontSet fonts = FontSet::createEmbedded();
    static inline SharedTypefaces* instance = nullptr;
};

/** Where the status line is drawn, in design coordinates. */
const juce::Rectangle<float> statusLineBox (24.0f, 636.0f, 1072.0f, 44.0f);

#ifdef JucePlugin_VersionString
constexpr const char* versionText = JucePlugin_VersionString;
#else
constexpr const char* versionText = "0.2.0";
#endif
} // namespace

TovelEditor::TovelEditor (TovelProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p), fonts (SharedTypefaces::get()), look (fonts), rideFader (p, fonts), rideGraph (p, fonts), presetHelp (fonts, HelpTexts::preset), modeHelp (fonts, HelpTexts::mode), learnHelp (fonts, HelpTexts::learn), graphHelp (fonts, HelpTexts::graph), faderHelp (fonts, HelpTexts::fader), tooltipWindow (this, 350)
{
    setLookAndFeel (&look);

    addAndMakeVisible (rideFader);
    addAndMakeVisible (rideGraph);

    for (int i = 0; i < processorRef.getNumPrograms(); ++i)
        presetBox.addItem (processorRef.getProgramName (i), i + 1);

    presetBox.setSelectedId (processorRef.getCurrentProgram() + 1, juce::dontSendNotification);
    presetBox.onChange = [this]
    { processorRef.setCurrentProgram (presetBox.getSelectedId() - 1); };
    addAndMakeVisible (presetBox);

    // The buttons never toggle themselves: the timer shows the mode the processor is in.
    for (int i = 0; i < (int) modeButtons.size(); ++i)
    {
        auto& button = modeButtons[(size_t) i];
        button.setButtonText (modeButtonTable[i].text);
        button.setTooltip (modeButtonTable[i].tooltip);
        button.onClick = [this, i]
        { setMode (i); };
        addAndMakeVisible (button);
    }

    learnButton.onClick = [this]
    { processorRef.startLearn(); };
    addAndMakeVisible (learnButton);

    for (const auto& info : knobTable)
        addAndMakeVisible (knobs.add (new Knob (processorRef, info.parameterId, info.caption, info.helpText, fonts)));

    for (auto* dot : { &presetHelp, &modeHelp, &learnHelp, &graphHelp, &faderHelp })
        addAndMakeVisible (dot);

    // What of the children stays still goes into the static layer; each part is drawn
    // anew when its key changes, and the children draw only what moves.
    drawStillPartsInLayer (staticLayer, rideFader, &RideFader::paintStaticParts);
    drawStillPartsInLayer (staticLayer, rideGraph, &RideGraph::paintStaticParts);

    for (auto* knob : knobs)
        drawStillPartsInLayer (staticLayer, *knob, &Knob::paintStaticParts);

    for (auto* dot : { &presetHelp, &modeHelp, &learnHelp, &graphHelp, &faderHelp })
        drawStillPartsInLayer (staticLayer, *dot, &HelpDot::paintDot);

    // The static layer covers the whole window, so nothing behind it needs painting.
    setOpaque (true);
    setResizable (true, true);
    setResizeLimits (840, 510, 2240, 1360);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    setSize (designWidth, designHeight);

    startTimer (16);
}

TovelEditor::~TovelEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
    processorRef.editorClosing();
}

//==============================================================================
void TovelEditor::setMode (int index)
{
    auto* mode = processorRef.parameters.getParameter ("mode");

    if (mode == nullptr)
        return;

    mode->beginChangeGesture();
    setParameterPlainValue (mode, (float) index);
    mode->endChangeGesture();
}

std::vector<std::pair<juce::String, juce::Component*>> TovelEditor::getLaidOutChildren()
{
    std::vector<std::pair<juce::String, juce::Component*>> children {
        { "learnHelp", &learnHelp },
        { "learnButton", &learnButton },
        { "modeHelp", &modeHelp },
        { "ride", &modeButtons[0] },
        { "write", &modeButtons[1] },
        { "read", &modeButtons[2] },
        { "presetHelp", &presetHelp },
        { "presetBox", &presetBox },
        { "rideFader", &rideFader },
        { "faderHelp", &faderHelp },
        { "rideGraph", &rideGraph },
        { "graphHelp", &graphHelp },
    };

    for (int i = 0; i < knobs.size(); ++i)
        children.emplace_back ("knob " + juce::String (knobTable[i].parameterId), knobs[i]);

    return children;
}

void TovelEditor::parentHierarchyChanged()
{
    // Only the standalone program's window is the editor's own; a host's keeps its icon.
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        StandaloneWindowIcon::apply (*this);
}

void TovelEditor::resized()
{
    uiScale = (float) getWidth() / (float) designWidth;

    learnHelp.setBounds (1077, 29, 18, 18);
    learnButton.setBounds (940, 18, 130, 40);
    modeHelp.setBounds (903, 29, 18, 18);

    juce::Rectangle<int> modeStrip (596, 18, 300, 40);

    for (auto& button : modeButtons)
    {
        button.setBounds (modeStrip.removeFromLeft (96));
        modeStrip.removeFromLeft (6);
    }

    presetHelp.setBounds (559, 29, 18, 18);
    presetBox.setBounds (332, 18, 220, 40);

    rideFader.setBounds (24, 76, 110, 560);
    faderHelp.setBounds (rideFader.getX() + 78, rideFader.getY() + 10, 18, 18);

    rideGraph.setBounds (150, 76, 540, 560);
    const int captionWidth = (int) compat::stringWidth (fonts.mono (11.0f), "LAST 10 SECONDS");
    graphHelp.setBounds (rideGraph.getX() + captionWidth + 24, rideGraph.getY() + 14, 18, 18);

    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (706 + 130 * (i % 3), 76 + 186 * (i / 3), 130, 186);

    // Only the children laid out here scale with the window: the tooltip window places
    // itself, and the framework's resize corner keeps to the window's own corner.
    const auto transform = juce::AffineTransform::scale (uiScale);

    for (auto& child : getLaidOutChildren())
        child.second->setTransform (transform);
}

void TovelEditor::paint (juce::Graphics& g)
{
    staticLayer.draw (g, *this, g.getInternalContext().getPhysicalPixelScaleFactor(), [this] (juce::Graphics& layer)
                      { paintStaticParts (layer); });

    g.addTransform (juce::AffineTransform::scale (uiScale));
    g.setFont (fonts.mono (13.0f));
    g.setColour (Palette::textSecondary);
    drawChangingText (g, statusText, statusLineBox, juce::Justification::centredLeft);
}

juce::RectangleList<int> TovelEditor::statusChangeArea (const juce::String& before, const juce::String& after) const
{
    // A tick mostly changes a few numbers of the line: only the words they are in are
    // repainted. Whole words, because the renderer draws a glyph that the edge of the
    // clip cuts through a shade fainter than a whole one; the spaces between the words
    // keep each word's area clear of its neighbours.
    const auto font = fonts.mono (13.0f);
    auto old = arrangeChangingText (font, before, statusLineBox, juce::Justification::centredLeft);
    auto now = arrangeChangingText (font, after, statusLineBox, juce::Justification::centredLeft);
    const int count = juce::jmax (old.getNumGlyphs(), now.getNumGlyphs());

    std::vector<bool> changed ((size_t) count, true);

    for (int i = 0; i < juce::jmin (old.getNumGlyphs(), now.getNumGlyphs()); ++i)
    {
        const auto& a = old.getGlyph (i);
        const auto& b = now.getGlyph (i);
        changed[(size_t) i] = a.getCharacter() != b.getCharacter() || a.getLeft() != b.getLeft() || a.getBaselineY() != b.getBaselineY();
    }

    const auto strip = statusStripArea (getWidth(), getHeight(), uiScale);
    juce::RectangleList<int> area;

    for (auto* line : { &old, &now })
    {
        for (int start = 0; start < line->getNumGlyphs();)
        {
            if (line->getGlyph (start).isWhitespace())
            {
                ++start;
                continue;
            }

            int end = start;
            bool wordChanged = false;
            juce::Rectangle<float> extent;

            for (; end < line->getNumGlyphs() && ! line->getGlyph (end).isWhitespace(); ++end)
            {
                wordChanged = wordChanged || changed[(size_t) end];
                extent = extent.isEmpty() ? changingGlyphExtent (line->getGlyph (end)) : extent.getUnion (changingGlyphExtent (line->getGlyph (end)));
            }

            if (wordChanged)
                area.add ((extent * uiScale).getSmallestIntegerContainer().expanded (1).getIntersection (strip));

            start = end;
        }
    }

    area.consolidate();
    return area;
}

void TovelEditor::paintStaticParts (juce::Graphics& g)
{
    g.fillAll (Palette::background);
    g.addTransform (juce::AffineTransform::scale (uiScale));

    g.setFont (FontSet::make (fonts.interExtraBold, 30.0f));
    g.setColour (Palette::text);
    g.drawText ("Tovel", juce::Rectangle<float> (24.0f, 0.0f, 110.0f, 76.0f), juce::Justification::centredLeft, true);

    g.setFont (fonts.mono (11.0f));
    g.setColour (Palette::textDim);
    g.drawText (juce::String ("VOCAL TOVEL  ") + versionText, juce::Rectangle<float> (134.0f, 8.0f, 150.0f, 68.0f), juce::Justification::centredLeft, true);
}

//==============================================================================
juce::String TovelEditor::buildStatusText (const StatusValues& v)
{
    juce::String text;
    text << "IN " << NumberText::oneDecimal (juce::jmax (v.inDb, -60.0f))
         << "   RIDE " << NumberText::signedOneDecimal (v.gainDb)
         << "   OUT " << NumberText::oneDecimal (juce::jmax (v.gainDb + v.inDb + v.output, -60.0f))
         << (v.vocalActive ? "   VOCAL" : "   QUIET");

    if (v.beat < 0.5f)
        text << "   BEAT OFF";
    else if (v.beatPresent)
        text << "   BEAT LIFT " << NumberText::signedOneDecimal (v.liftDb) << " dB";
    else
        text << "   NO BEAT IN SIDECHAIN";

    return text;
}

juce::Rectangle<int> TovelEditor::statusStripArea (int width, int height, float scale)
{
    const int h = juce::jmin (height, juce::roundToInt (scale * 44.0f) + 2);
    return { 0, height - h, width, h };
}

void TovelEditor::timerCallback()
{
    refresh();
    stalledVBlankRepaints.frameElapsed();
}

void TovelEditor::refresh()
{
    auto& p = processorRef;
    const auto view = p.getView();
    auto& state = view.rideState;

    const int mode = (int) view.getRawValue (modeIndex);

    for (int i = 0; i < (int) modeButtons.size(); ++i)
        modeButtons[(size_t) i].setToggleState (mode == i, juce::dontSendNotification);

    const bool learning = state.learnActive.load();
    learnButton.setToggleState (learning, juce::dontSendNotification);
    learnButton.setButtonText (learning ? "Listening " + juce::String ((int) ((float) view.learnProgress() * 100.0f)) + "%"
                                        : juce::String ("Learn"));

    if (presetBox.getSelectedId() != p.getCurrentProgram() + 1)
        presetBox.setSelectedId (p.getCurrentProgram() + 1, juce::dontSendNotification);

    StatusValues values;
    values.inDb = state.vocalLevelDb.load();
    values.gainDb = state.currentGainDb.load();
    values.liftDb = state.beatLiftDb.load();
    values.beat = view.getRawValue (beatIndex);
    values.output = view.getRawValue (outputIndex);
    values.vocalActive = state.vocalActive.load();
    values.beatPresent = view.beatPresent.load();

    const float target = view.getRawValue (targetIndex);
    const float up = view.getRawValue (upIndex);
    const float down = view.getRawValue (downIndex);
    const float floor = view.getRawValue (floorIndex);
    const float ride = view.getRawValue (tovelIndex);

    statusText = buildStatusText (values);

    // The fader and the graph repaint what moved on their own; a setting that their
    // still parts or the Target tag depend on repaints them whole.
    rideFader.repaintChanges();
    rideGraph.repaintChanges();

    if (target != lastTarget || floor != lastFloor || up != lastRangeUp || down != lastRangeDown || ride != lastRide
        || mode != lastMode)
    {
        rideFader.repaint();
        rideGraph.repaint();
    }

    if (statusText != lastStatusText)
        for (const auto& area : statusChangeArea (lastStatusText, statusText))
            repaint (area);

    lastTarget = target;
    lastRangeUp = up;
    lastRangeDown = down;
    lastFloor = floor;
    lastRide = ride;
    lastMode = mode;
    lastStatusText = statusText;
}
