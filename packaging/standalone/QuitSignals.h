#pragma once

#include <functional>
#include <memory>

namespace tovel
{
//==============================================================================
/** Turns SIGINT, SIGTERM and SIGHUP into a call on the message thread, so that Ctrl-C in
    a terminal, a desktop's logout, a session manager or `kill` end the program the way
    closing its window does. The handler only writes a byte into a pipe that the message
    thread's event loop watches; everything else happens there. Does nothing where the
    platform has no such signals or no event loop to watch the pipe (Windows).

    One instance at a time; the previous signal handlers come back when it is destroyed. */
class QuitSignals final
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    struct Installed;
    std::unique_ptr<Installed> installed;
};

} // namespace tovel
