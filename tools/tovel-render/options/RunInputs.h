#pragma once

#include "options/RenderOptions.h"

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <vector>

/** The files a run reads (the vocals, the --beat file, the --state file), known by their
    identity on disk (device and inode), so that no output of any kind is written over one
    of them, whatever path, link or "..", and whatever --force says. */
class RunInputs final
{
public:
    explicit RunInputs (const RenderOptions& options);

    /** What file is to this run ("the vocal", "the --beat file", ...), or empty when it
        is none of its inputs. */
    juce::String roleOf (const juce::File& file) const;

    /** The same for an open descriptor, such as standard output sent to a file. */
    juce::String roleOfDescriptor (int descriptor) const;

    /** One line refusing the side outputs (--csv, --plot, --save-preset, and standard
        output when it is a file) that name an input, or empty when none does. */
    juce::String refuseSideOutputs (const RenderOptions& options) const;

private:
    struct Identity
    {
        dev_t device;
        ino_t inode;
        juce::String role;
    };

    void add (const juce::String& path, const juce::String& role);
    juce::String roleOf (dev_t device, ino_t inode) const;

    std::vector<Identity> identities;
};

/** The option's path resolved against the working folder, as every file option is. */
juce::File fileFromArgument (const juce::String& path);
