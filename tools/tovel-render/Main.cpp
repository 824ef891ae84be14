#include "FileRender.h"
#include "RenderApp.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    // The processor's parameters and timer expect the framework's message manager to exist;
    // no message loop runs, the timer's work is done between blocks instead.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    interruptCleanup::install();

    std::vector<juce::String> arguments;

    for (int i = 1; i < argc; ++i)
        arguments.push_back (juce::String::fromUTF8 (argv[i]));

    return runRenderCommand (arguments, std::cout, std::cerr, ::isatty (STDERR_FILENO) != 0);
}
