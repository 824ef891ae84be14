#pragma once

/** The automation modes: Ride and Write compute the gain (Write also records it), Read
    takes it from the "tovel" parameter. Any other value rides. */
enum class AutomationMode
{
    ride = 0,
    write = 1,
    read = 2
};

/** The eleven settings of the ride in their own units, as one block sees them. */
struct EngineSettings
{
    float target = -18.0f; // dB, the level the voiced vocal is ridden toward
    float up = 9.0f;       // dB, the most the gain rises while the voice is active
    float down = 9.0f;     // dB, the most it falls
    float speed = 60.0f;   // %, how fast the gain and the level's release move
    float floor = -45.0f;  // dB, the gate threshold on the 10 ms power (Ignore Below)
    float quiet = 0.0f;    // dB, how deep the gaps sink (Breaths)
    float beat = 0.0f;     // %, share of the beat's move that lifts the target
    float output = 0.0f;   // dB, output gain
    float tovel = 0.0f;    // dB, the gain itself in Read mode
    int mode = 0;          // an AutomationMode
    float deess = 100.0f;  // %, blend of the 5 kHz low-pass into the detector
};
