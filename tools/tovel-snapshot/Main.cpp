// Renders the editor into PNG files without a display: the synthetic scene at the
// smallest, default and largest window sizes, and once in Read mode with the ride fader
// dragged by hand.

#include "SnapshotScene.h"

#include <editor/TovelEditor.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <memory>

namespace
{
constexpr int settleMs = 120; // several editor ticks, so the status line and buttons are current

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);

    if (! stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}

juce::MouseEvent mouseAt (juce::Component& component, int x, int y)
{
    const juce::Point<float> position ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false);
}

/** The work, done from the message loop so the editor's timer ticks as in a host. */
class SnapshotRun
{
public:
    explicit SnapshotRun (const juce::File& outputFolder)
        : folder (outputFolder) {}

    int start()
    {
        loadSnapshotScene (processor);
        editor = std::make_unique<TovelEditor> (processor);
        later ([this]
               { shootSizes(); });
        juce::MessageManager::getInstance()->runDispatchLoop();
        editor.reset();
        return failed ? 1 : 0;
    }

private:
    void later (std::function<void()> step) { juce::Timer::callAfterDelay (settleMs, std::move (step)); }

    void shoot (const juce::String& name)
    {
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile (name + ".png");

        if (writePng (image, file))
            std::cout << file.getFullPathName() << "\n";
        else
        {
            std::cerr << "tovel-snapshot: cannot write " << file.getFullPathName() << "\n";
            failed = true;
        }
    }

    void shootSizes()
    {
        for (const auto& size : { juce::Point<int> (840, 510), juce::Point<int> (1120, 680), juce::Point<int> (2240, 1360) })
        {
            editor->setSize (size.x, size.y);
            shoot ("editor-" + juce::String (size.x) + "x" + juce::String (size.y));
        }

        editor->setSize (1120, 680);
        setParameterPlainValue (processor.parameters.getParameter ("mode"), 2.0f);

        // Press at the 0 dB line and drag up to +8 dB (y = 277 - 8 / 24 * 243 = 196).
        auto& fader = editor->getRideFader();
        fader.mouseDown (mouseAt (fader, 55, 277));
        fader.mouseDrag (mouseAt (fader, 55, 230));
        fader.mouseDrag (mouseAt (fader, 55, 196));
        later ([this]
               { shootReadMode(); });
    }

    void shootReadMode()
    {
        shoot ("editor-read-dragged-1120x680");
        auto& fader = editor->getRideFader();
        fader.mouseUp (mouseAt (fader, 55, 196));
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    juce::File folder;
    TovelProcessor processor;
    std::unique_ptr<TovelEditor> editor;
    bool failed = false;
};
} // namespace

int main (int argc, char** argv)
{
    const juce::String first = argc > 1 ? juce::String (argv[1]) : juce::String();

    if (argc != 2 || first == "--help" || first == "-h")
    {
        std::cout << "usage: tovel-snapshot OUTDIR\n"
                     "Renders the Tovel editor into PNG files in OUTDIR: 840x510, 1120x680, 2240x1360\n"
                     "and 1120x680 in Read mode with the ride fader dragged.\n";
        return argc == 2 ? 0 : 2;
    }

    if (first == "--version")
    {
        // The framework's version too: its renderer decides the pixels, so the look is
        // held to references made with the same major version.
        std::cout << "tovel-snapshot " << TOVEL_SNAPSHOT_VERSION << ", JUCE " << JUCE_MAJOR_VERSION << "." << JUCE_MINOR_VERSION
                  << "." << JUCE_BUILDNUMBER << "\n";
        return 0;
    }

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (first);

    if (! folder.createDirectory())
    {
        std::cerr << "tovel-snapshot: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    SnapshotRun run (folder);
    return run.start();
}
