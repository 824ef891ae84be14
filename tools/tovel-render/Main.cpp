#include "FileRender.h"
#include "RenderApp.h"

#include <iostream>
#include <limits>
#include <unistd.h>

int main (int argc, char** argv)
{
    interruptCleanup::install();

    std::vector<juce::String> arguments;

    for (int i = 1; i < argc; ++i)
    {
        // The framework's strings take their bytes as UTF-8 unchecked and read past the end
        // of a broken sequence (a file name in Latin-1, say), so such an argument is refused.
        if (! juce::CharPointer_UTF8::isValidString (argv[i], std::numeric_limits<int>::max()))
        {
            std::cerr << "tovel-render: argument " << i << " is not valid UTF-8\n";
            return 2;
        }

        arguments.push_back (juce::String::fromUTF8 (argv[i]));
    }

    return runRenderCommand (arguments, std::cout, std::cerr, ::isatty (STDERR_FILENO) != 0);
}
