/*
 * Notes the device and inode of each input when the object is built, then compares files and
 * descriptors by that pair, so a link or another spelling of the path still matches. The public
 * lookups reduce their argument to the pair and share one private search. The pairs are not
 * refreshed, so the object must be built before an output could replace an input.
 */
#include "options/RunInputs.h"

#include <sys/stat.h>

juce::File fileFromArgument (const juce::String& path)
{
    // An absolute path is taken as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

RunInputs::RunInputs (const RenderOptions& options)
{
    for (const auto& input : options.inputs)
        add (input, "the vocal");

    // Either path may be empty, which add() ignores.
    add (options.beatFile, "the --beat file");
    add (options.stateFile, "the --state file");
}

void RunInputs::add (const juce::String& path, const juce::String& role)
{
    struct stat status
    {
    };

    // Standard input and files that are not there yet are no file to protect.
    if (path.isEmpty() || path == "-" || ::stat (fileFromArgument (path).getFullPathName().toRawUTF8(), &status) != 0)
        return;

    identities.push_back ({ status.st_dev, status.st_ino, role });
}

juce::String RunInputs::roleOf (dev_t device, ino_t inode) const
{
    // The first match wins: a file given both as input and as --beat is called "the vocal".
    for (const auto& identity : identities)
        if (identity.device == device && identity.inode == inode)
            return identity.role;

    return {};
}

juce::String RunInputs::roleOf (const juce::File& file) const
{
    struct stat status
    {
    };

    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? roleOf (status.st_dev, status.st_ino) : juce::String();
}

juce::String RunInputs::roleOfDescriptor (int descriptor) const
{
    struct stat status
    {
    };

    // A pipe or a terminal is never an input; only a regular file can be.
    return ::fstat (descriptor, &status) == 0 && S_ISREG (status.st_mode) ? roleOf (status.st_dev, status.st_ino) : juce::String();
}

juce::String RunInputs::refuseSideOutputs (const RenderOptions& options) const
{
    const std::pair<const char*, juce::String> sideOutputs[] = {
        { "--csv", options.csvFile },
        { "--plot", options.plotFile },
        { "--save-preset", options.presetFile },
    };

    for (const auto& [option, path] : sideOutputs)
    {
        if (path.isEmpty() || path == "-")
            continue;

        const auto file = fileFromArgument (path);
        const auto role = roleOf (file);

        if (role.isNotEmpty())
            return juce::String (option) + " " + file.getFullPathName() + ": is an input (" + role + "); refusing to write over it";
    }

    // Descriptor 1 is checked whatever the options say, since the shell may have sent it to an
    // input.
    const auto role = roleOfDescriptor (1);

    if (role.isNotEmpty())
        return "standard output: is an input (" + role + "); refusing to write over it";

    return {};
}
