/*
 * Sends a phrase through a running JACK client and records what returns, placed sample by sample
 * on the phrase's own time line. The calling thread fills a Session, activates a player and a
 * recorder client, waits for the program, wires the ports and then sets the started flag. From
 * there the two process callbacks do the work, computing each position from JACK's frame clock,
 * until the recorder sets the finished flag. Buffers are sized before activation, so the callbacks
 * only copy samples and touch atomics.
 */
#include "JackLoop.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace tovel::e2e
{
namespace
{
/** The shared time line: both clients place sample i of the phrase at JACK frame
    startFrame + i, whatever order they run in. */
struct Session
{
    // The plain members are set before the clients are activated and only read by the callbacks
    // afterwards; what changes while they run is atomic.
    const std::vector<float>* phrase = nullptr;
    Recording* recording = nullptr;
    size_t recordLength = 0;
    // Valid only once started is true, so it has to be stored first.
    std::atomic<uint32_t> startFrame { 0 };
    std::atomic<bool> started { false };
    std::atomic<bool> finished { false };
    std::atomic<int> xruns { 0 };

    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* playerOut = nullptr;
    jack_port_t* recorderIn[3] = {};
};

/** Position of frame i of this period on the phrase's time line (negative before it). */
int64_t timelineIndex (jack_client_t* client, const Session& session, jack_nframes_t i)
{
    // The frame counter is 32 bits wide and wraps. Unsigned subtraction followed by the signed
    // cast gives the short distance across the wrap: a period starting at 4294967196 with
    // startFrame 100 yields -200, so frame 0 lies 200 samples before the phrase.
    const auto periodStart = jack_last_frame_time (client);
    return (int64_t) (int32_t) (periodStart - session.startFrame.load()) + (int64_t) i;
}

int playerProcess (jack_nframes_t frames, void* arg)
{
    auto& session = *static_cast<Session*> (arg);
    auto* out = static_cast<float*> (jack_port_get_buffer (session.playerOut, frames));

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        auto value = 0.0f;

        if (session.started.load())
        {
            const auto index = timelineIndex (session.player, session, i);

            if (index >= 0 && (size_t) index < session.phrase->size())
                value = (*session.phrase)[(size_t) index];
        }

        // Written for every frame, silence included, since a JACK output buffer is not cleared
        // beforehand.
        out[i] = value;
    }

    return 0;
}

int recorderProcess (jack_nframes_t frames, void* arg)
{
    auto& session = *static_cast<Session*> (arg);

    // Once finished is set the recording is no longer written, so the waiting thread can read it
    // while the client is still active.
    if (! session.started.load() || session.finished.load())
        return 0;

    const float* in[3];

    for (int c = 0; c < 3; ++c)
        in[c] = static_cast<const float*> (jack_port_get_buffer (session.recorderIn[c], frames));

    auto& rec = *session.recording;
    // Same order as the input names and the connections in playThroughJack; changing one means
    // changing all three.
    std::vector<float>* targets[3] = { &rec.direct, &rec.ridden[0], &rec.ridden[1] };
    // Stays -1 in a period of no frames, which then cannot end the recording.
    int64_t last = -1;

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        last = timelineIndex (session.recorder, session, i);

        if (last >= 0 && (size_t) last < session.recordLength)
            for (int c = 0; c < 3; ++c)
                (*targets[c])[(size_t) last] = in[c][i];
    }

    // A phrase of 48000 samples at 48 kHz gives a record length of 72000, so the first period that
    // reaches index 71999 or goes past it ends the take.
    if (last + 1 >= (int64_t) session.recordLength)
        session.finished.store (true);

    return 0;
}

int countXrun (void* arg)
{
    static_cast<Session*> (arg)->xruns.fetch_add (1);
    return 0;
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0.
bool waitFor (double timeoutSeconds, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    return true;
}

/** Closes whatever the session opened, also on the error paths. */
struct ClientGuard
{
    Session& session;

    ~ClientGuard()
    {
        for (auto* client : { session.player, session.recorder })
        {
            // A client that could not be opened is null, for instance when no server is running.
            if (client != nullptr)
            {
                jack_deactivate (client);
                jack_client_close (client);
            }
        }
    }
};
} // namespace

juce::Result playThroughJack (const juce::String& clientName,
                              const std::vector<float>& phrase,
                              int expectedSampleRate,
                              double portTimeoutSeconds,
                              Recording& recording)
{
    Session session;
    // Declared after the session and therefore destroyed before it, so both clients are closed
    // before the data their callbacks use goes away.
    ClientGuard guard { session };
    session.phrase = &phrase;
    session.recording = &recording;
    // The extra half second leaves room for the delay of the graph and the program, so the end of
    // the phrase is still recorded.
    session.recordLength = phrase.size() + (size_t) expectedSampleRate / 2;

    // Prefilled with silence: samples of a period that never ran stay at zero and the later ones
    // keep their place.
    recording.direct.assign (session.recordLength, 0.0f);
    for (auto& channel : recording.ridden)
        channel.assign (session.recordLength, 0.0f);

    jack_status_t status {};
    // Without this option JACK could start a server of its own, and the test would then run on a
    // graph without the program.
    session.player = jack_client_open ("tovel-e2e-player", JackNoStartServer, &status);
    session.recorder = jack_client_open ("tovel-e2e-recorder", JackNoStartServer, &status);

    if (session.player == nullptr || session.recorder == nullptr)
        return juce::Result::fail ("cannot reach the JACK server (status " + juce::String ((int) status) + ")");

    if ((int) jack_get_sample_rate (session.player) != expectedSampleRate)
        return juce::Result::fail ("JACK runs at " + juce::String ((int) jack_get_sample_rate (session.player)) + " Hz");

    session.playerOut = jack_port_register (session.player, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    const char* inputNames[3] = { "direct", "ridden_1", "ridden_2" };

    for (int c = 0; c < 3; ++c)
        session.recorderIn[c] = jack_port_register (session.recorder, inputNames[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

    if (session.playerOut == nullptr || session.recorderIn[0] == nullptr || session.recorderIn[1] == nullptr || session.recorderIn[2] == nullptr)
        return juce::Result::fail ("cannot register the test client's ports");

    // JACK wants callbacks set before the client is activated. Only the recorder counts xruns, so
    // one event is not counted twice.
    jack_set_process_callback (session.player, playerProcess, &session);
    jack_set_process_callback (session.recorder, recorderProcess, &session);
    jack_set_xrun_callback (session.recorder, countXrun, &session);

    if (jack_activate (session.player) != 0 || jack_activate (session.recorder) != 0)
        return juce::Result::fail ("cannot activate the test clients");

    const juce::StringArray programPorts { clientName + ":in_1", clientName + ":in_2", clientName + ":out_1", clientName + ":out_2" };

    // The program registers its ports before it activates its client and connects its
    // outputs to the device's; a connected output shows that audio is running.
    const auto programRunning = waitFor (portTimeoutSeconds, [&]
                                         {
        for (auto& name : programPorts)
            if (jack_port_by_name (session.player, name.toRawUTF8()) == nullptr)
                return false;

        // Reached only when all four ports exist, so the lookup has a port to return.
        return jack_port_connected (jack_port_by_name (session.player, programPorts[2].toRawUTF8())) > 0; });

    // Listed before the timeout is reported, so the failure message can show which ports did
    // appear.
    if (const auto** ports = jack_get_ports (session.player, (clientName + ":.*").toRawUTF8(), nullptr, 0))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            recording.portsSeen.add (*p);

        jack_free (ports);
    }

    if (! programRunning)
        return juce::Result::fail ("the ports " + programPorts.joinIntoString (", ") + " did not appear or were never connected; seen: "
                                   + recording.portsSeen.joinIntoString (", "));

    const auto playerPort = juce::String (jack_port_name (session.playerOut));
    const std::pair<juce::String, juce::String> connections[] = {
        { playerPort, programPorts[0] },
        { playerPort, programPorts[1] },
        { playerPort, jack_port_name (session.recorderIn[0]) },
        { programPorts[2], jack_port_name (session.recorderIn[1]) },
        { programPorts[3], jack_port_name (session.recorderIn[2]) },
    };

    for (auto& [source, destination] : connections)
        if (jack_connect (session.player, source.toRawUTF8(), destination.toRawUTF8()) != 0)
            return juce::Result::fail ("cannot connect " + source + " to " + destination);

    // Let the new connections reach the graph before the first sample is due.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // Rewiring the graph can itself cause xruns; those up to here are subtracted at the end.
    const auto xrunsBefore = session.xruns.load();
    // Due a tenth of a second ahead, 4800 frames at 48 kHz, so both callbacks see the flag before
    // sample 0 is due and nothing of the beginning is cut off.
    session.startFrame.store (jack_frame_time (session.player) + (jack_nframes_t) expectedSampleRate / 10);
    session.started.store (true);

    const auto seconds = (double) session.recordLength / expectedSampleRate;

    // Twice the playing time plus five seconds: a take of 72000 samples at 48 kHz lasts 1.5 s and
    // may use 8 s. If the server dies the callbacks stop, and this limit is what ends the wait.
    if (! waitFor (seconds * 2.0 + 5.0, [&]
                   { return session.finished.load(); }))
        return juce::Result::fail ("the recording did not finish; is the JACK server still running?");

    recording.xruns = session.xruns.load() - xrunsBefore;
    return juce::Result::ok();
}

} // namespace tovel::e2e
