// Writes the seven factory presets as VST3 preset files into a folder, one per preset,
// named after it, so that a host's preset browser lists them (run at build time).

#include "StateFile.h"

#include <settings/Presets.h>
#include <settings/ParameterSet.h>

#include <cstdio>

namespace
{
/** A preset's name as a file name: a slash would make a folder of its first half. */
juce::String fileNameFor (const char* presetName)
{
    return juce::String (presetName).replaceCharacter ('/', '-') + ".vstpreset";
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tovel-factory-presets FOLDER\n");
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (folder.createDirectory().failed())
    {
        std::fprintf (stderr, "tovel-factory-presets: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    for (int index = 0; index < (int) presetTable.size(); ++index)
    {
        ParameterSet parameters;
        parameters.applyPreset (index);
        const auto preset = makeTovelPreset (parameters.saveState());
        const auto file = folder.getChildFile (fileNameFor (presetTable[(size_t) index].name));

        if (! file.replaceWithData (preset.getData(), preset.getSize()))
        {
            std::fprintf (stderr, "tovel-factory-presets: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
