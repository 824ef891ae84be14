/*
 * Writes to a temporary file beside the target and swaps it in at the end, turning the stream's
 * status into one line of error text.
 */
#include "AtomicFileWrite.h"

#include <cerrno>
#include <cstring>

juce::String writeFailureReason (const juce::Result& status)
{
    if (! status.failed())
        return {};

    // The Result carries only text, so ENOSPC is recognised by comparing it with the system's own
    // message.
    return status.getErrorMessage() == juce::String (std::strerror (ENOSPC)) ? juce::String ("the disk is full") : status.getErrorMessage();
}

bool writeFileAtomically (const juce::File& file,
                          const std::function<bool (juce::OutputStream&)>& writeContent,
                          const juce::String& failureText,
                          juce::String& error)
{
    juce::TemporaryFile temporary (file);
    bool written = false;
    juce::String reason;

    {
        // The inner scope closes the stream before the temporary file replaces the target.
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.openedOk() && writeContent (stream))
            stream.flush();

        written = stream.openedOk() && ! stream.getStatus().failed();
        reason = writeFailureReason (stream.getStatus());
    }

    if (written && temporary.overwriteTargetFileWithTemporary())
        return true;

    error = file.getFullPathName() + ": " + failureText + (reason.isNotEmpty() ? ": " + reason : juce::String());
    return false;
}
