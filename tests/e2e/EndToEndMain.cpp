// Helper of the standalone program's end-to-end test (run-standalone.sh drives it):
// writes and checks the settings file, plays and records through JACK, and finds and
// closes the program's window on the X display.

#include "DesktopWindow.h"
#include "JackLoop.h"
#include "RoundTripCheck.h"
#include "SettingsFile.h"
#include "TestPhrase.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
using namespace tovel::e2e;

// Turns a result into the exit code: 0 for success, 1 for a failed step. Code 2 is kept for wrong
// usage, so the caller can tell the two apart.
int report (const juce::Result& result)
{
    if (result.failed())
    {
        std::fprintf (stderr, "FAIL: %s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    }

    return 0;
}

// Expects the program to be running already with the state from write-settings, because the
// default ExpectedRide takes a Target of -30 dB, the value written there.
int playAndCheck (const juce::File& reportFile)
{
    constexpr int sampleRate = 48000;
    const auto phrase = makeTestPhrase (sampleRate);
    Recording recording;

    // The 15 seconds cover only the wait for the program's ports and their connection; the
    // recording has its own time limit.
    if (const auto played = playThroughJack ("Tovel", phrase.samples, sampleRate, 15.0, recording); played.failed())
        return report (played);

    juce::String summary;
    summary << "ports: " << recording.portsSeen.joinIntoString (" ") << "\n";
    const auto faults = checkRoundTrip (phrase, recording, ExpectedRide {}, summary);
    std::printf ("%s", summary.toRawUTF8());
    // Appended, not replaced, so the figures of several takes collect in one report. They are
    // written before the faults are looked at and are therefore kept for a failing take too.
    reportFile.appendText (summary);

    for (auto& fault : faults)
        std::fprintf (stderr, "FAIL: %s\n", fault.toRawUTF8());

    return faults.isEmpty() ? 0 : 1;
}

int findWindow (int pid, double timeoutSeconds)
{
    WindowInfo window;

    if (const auto found = findProcessWindow (pid, timeoutSeconds, window); found.failed())
        return report (found);

    // The title comes last because it may contain spaces, which leaves the first five fields easy
    // to split. The id is printed in hex, the form in which close-window reads it back.
    std::printf ("0x%lx %d %d %d %d %s\n", window.id, window.x, window.y, window.width, window.height, window.title.toRawUTF8());
    return 0;
}

int printSavedValue (const juce::File& file, const juce::String& id)
{
    double value = 0.0;

    if (const auto read = readSavedValue (file, id, value); read.failed())
        return report (read);

    // Rounded to one decimal, so a stored -29.96 prints as -30.0; a comparison in the calling
    // script sees only that precision.
    std::printf ("%.1f\n", value);
    return 0;
}

int usage()
{
    std::fprintf (stderr,
                  "usage: TovelEndToEnd write-settings FILE\n"
                  "       TovelEndToEnd check-settings FILE\n"
                  "       TovelEndToEnd move-window FILE X Y\n"
                  "       TovelEndToEnd mute-input FILE true|false\n"
                  "       TovelEndToEnd saved-value FILE ID\n"
                  "       TovelEndToEnd play-and-check REPORT\n"
                  "       TovelEndToEnd prepare-display\n"
                  "       TovelEndToEnd find-window PID TIMEOUT\n"
                  "       TovelEndToEnd close-window WINDOW\n");
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.isEmpty())
        return usage();

    // The properties file announces its changes through the message queue.
    juce::MessageManager::getInstance();
    auto status = 2;
    const auto& command = args[0];

    // A command counts only with its exact number of arguments; anything else ends in the usage
    // text. Argument contents are not checked here: a coordinate that is not a number becomes 0,
    // and mute-input takes every word other than true as false.
    if (command == "write-settings" && args.size() == 2)
        status = report (writeStartSettings (juce::File (args[1])));
    else if (command == "check-settings" && args.size() == 2)
        status = report (checkSavedSettings (juce::File (args[1])));
    else if (command == "move-window" && args.size() == 4)
        status = report (writeWindowPosition (juce::File (args[1]), args[2].getIntValue(), args[3].getIntValue()));
    else if (command == "mute-input" && args.size() == 3)
        status = report (writeInputMuted (juce::File (args[1]), args[2] == "true"));
    else if (command == "saved-value" && args.size() == 3)
        status = printSavedValue (juce::File (args[1]), args[2]);
    else if (command == "play-and-check" && args.size() == 2)
        status = playAndCheck (juce::File (args[1]));
    else if (command == "find-window" && args.size() == 3)
        status = findWindow (args[1].getIntValue(), args[2].getDoubleValue());
    else if (command == "prepare-display" && args.size() == 1)
        status = report (announceWindowProtocols());
    else if (command == "close-window" && args.size() == 2)
        status = report (requestWindowClose ((unsigned long) args[1].getHexValue64()));
    else
        status = usage();

    // Objects registered for deletion at shutdown may still need the message manager, so they go
    // first. The settings objects made by the commands are locals and are gone by now.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return status;
}
