/*
 * Turns SIGINT, SIGTERM and SIGHUP into an ordinary call from the event loop on Linux and BSD;
 * elsewhere it does nothing. The handler writes one byte to a pipe, and the loop's callback on the
 * read end runs the quit function outside signal context. The write end is file-wide, so one
 * instance may exist at a time.
 */
#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace tovel
{
#if JUCE_LINUX || JUCE_BSD

namespace
{
constexpr int quitSignals[] = { SIGINT, SIGTERM, SIGHUP };

// Written by the signal handler, which may touch nothing else.
volatile int signalPipeWriteEnd = -1;

extern "C" void onQuitSignal (int)
{
    // The interrupted code may be about to read errno, which write can change.
    const auto savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request; the byte is not needed then.
    [[maybe_unused]] const auto written = ::write (signalPipeWriteEnd, &byte, 1);
    errno = savedErrno;
}
} // namespace

struct QuitSignals::Installed
{
    int pipeEnds[2] { -1, -1 };
    struct sigaction previous[std::size (quitSignals)] {};
};

QuitSignals::QuitSignals (std::function<void()> onQuitRequested)
{
    jassert (signalPipeWriteEnd < 0);
    auto state = std::make_unique<Installed>();

    // Non-blocking ends keep the handler from stalling on a full pipe and let the draining loop
    // below end once the pipe is empty. On failure the signals keep their previous handling.
    if (::pipe2 (state->pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    signalPipeWriteEnd = state->pipeEnds[1];
    const auto readEnd = state->pipeEnds[0];

    juce::LinuxEventLoop::registerFdCallback (readEnd, [readEnd, onQuitRequested = std::move (onQuitRequested)] (int)
                                              {
        char bytes[16];
        // Three signals waiting together lead to one call.
        while (::read (readEnd, bytes, sizeof (bytes)) > 0) {}
        onQuitRequested(); });

    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    // Handlers go in last, when the pipe and its reader are ready.
    for (size_t i = 0; i < std::size (quitSignals); ++i)
        sigaction (quitSignals[i], &action, &state->previous[i]);

    installed = std::move (state);
}

QuitSignals::~QuitSignals()
{
    if (installed == nullptr)
        return;

    // The old handlers return first, so that later signals no longer write to the pipe being
    // closed.
    for (size_t i = 0; i < std::size (quitSignals); ++i)
        sigaction (quitSignals[i], &installed->previous[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (installed->pipeEnds[0]);
    signalPipeWriteEnd = -1;
    ::close (installed->pipeEnds[0]);
    ::close (installed->pipeEnds[1]);
}

#else

struct QuitSignals::Installed
{
};

QuitSignals::QuitSignals (std::function<void()>) {}
QuitSignals::~QuitSignals() = default;

#endif

} // namespace tovel
