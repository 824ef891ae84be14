/*
 * Finds out from a temporary file's name which process made it, and deletes the file once that
 * process is gone. removeStaleTemporaries gathers candidates by loose wildcards, and
 * processOfTemporary then holds each name to the exact form. A name that fails yields 0, so its
 * file is kept.
 */
#include "StaleTemporaries.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

namespace
{
/** "PID-HEX" followed by nothing, or by an extension when one is allowed. */
int processOfSuffix (const juce::String& suffix, bool extensionAllowed)
{
    const auto pid = suffix.upToFirstOccurrenceOf ("-", false, false);
    auto tag = suffix.fromFirstOccurrenceOf ("-", false, false);

    if (extensionAllowed && tag.containsChar ('.'))
        tag = tag.upToFirstOccurrenceOf (".", false, false);

    // Nine digits always fit an int, and sixteen hex digits are a full 64-bit number.
    if (pid.isEmpty() || pid.length() > 9 || ! pid.containsOnly ("0123456789") || tag.isEmpty() || tag.length() > 16
        || ! tag.containsOnly ("0123456789abcdef"))
        return 0;

    return pid.getIntValue();
}

bool processIsGone (int pid)
{
    // Signal 0 delivers nothing and just tests for the process. EPERM means it exists under
    // another user, so ESRCH alone counts as gone.
    return ::kill ((pid_t) pid, 0) != 0 && errno == ESRCH;
}
} // namespace

int processOfTemporary (const juce::String& fileName)
{
    if (fileName.startsWith ("tovel-render-stdin-"))
        return processOfSuffix (fileName.substring (19), false);

    if (fileName.startsWith ("tovel-render-stdout-"))
        return processOfSuffix (fileName.substring (20), true);

    // The last marker counts, as NAME may contain one too: ".a.wav.partial-12-ff" has it at 6,
    // leaving "12-ff" and process 12.
    const int marker = fileName.lastIndexOf (".partial-");

    if (! fileName.startsWithChar ('.') || marker <= 1)
        return 0;

    return processOfSuffix (fileName.substring (marker + 9), false);
}

int removeStaleTemporaries (const juce::File& folder)
{
    int removed = 0;

    juce::Array<juce::File> candidates = folder.findChildFiles (juce::File::findFiles, false, ".*.partial-*", juce::File::FollowSymlinks::no);
    candidates.addArray (folder.findChildFiles (juce::File::findFiles, false, "tovel-render-std*", juce::File::FollowSymlinks::no));

    for (const auto& file : candidates)
    {
        const int pid = processOfTemporary (file.getFileName());
        struct stat info
        {
        };

        // A link is never followed or removed: only a regular file this name describes.
        if (pid <= 0 || ::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || ! processIsGone (pid))
            continue;

        if (file.deleteFile())
            ++removed;
    }

    return removed;
}
