#include "AtomicFileWrite.h"

bool writeFileAtomically (const juce::File& file,
                          const std::function<bool (juce::OutputStream&)>& writeContent,
                          const juce::String& failureText,
                          juce::String& error)
{
    juce::TemporaryFile temporary (file);
    bool written = false;

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.openedOk() && writeContent (stream))
        {
            stream.flush();
            written = ! stream.getStatus().failed();
        }
    }

    if (written && temporary.overwriteTargetFileWithTemporary())
        return true;

    error = file.getFullPathName() + ": " + failureText;
    return false;
}
