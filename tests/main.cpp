#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The tests draw into images and need no display. With DISPLAY unset the framework
    // falls back to ":0.0", so a test could attach to whatever X server happens to run
    // there (another program's virtual display) and die when it goes away. A display
    // that cannot exist keeps every run headless and independent of the machine.
    setenv ("DISPLAY", ":65535", 1);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
