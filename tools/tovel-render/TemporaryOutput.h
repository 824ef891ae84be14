#pragma once

#include "FileRender.h"

#include <cstdio>
#include <unistd.h>

/** A hidden file beside an output (".NAME.partial-PID-HEX"), written in its place and
    renamed over it only when complete. Deleted unless handed over, also by an interrupt;
    one a killed run left is found by its name and removed by the next run. */
struct TemporaryOutput final
{
    explicit TemporaryOutput (const juce::File& target)
        : file (target.getSiblingFile ("." + target.getFileName() + ".partial-" + juce::String (::getpid()) + "-"
                                       + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        slot = interruptCleanup::add (file);
    }

    ~TemporaryOutput()
    {
        if (! handedOver)
            file.deleteFile();

        interruptCleanup::remove (slot);
    }

    bool moveTo (const juce::File& target)
    {
        // rename() replaces an existing output in one step, so no reader ever sees a
        // half-written file under the output's name.
        handedOver = std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
        return handedOver;
    }

    juce::File file;
    int slot = -1;
    bool handedOver = false;

    JUCE_DECLARE_NON_COPYABLE (TemporaryOutput)
};
