/*
 * Holds the wording behind the help dots as compile-time constants; HelpDot copies its text into a
 * juce::String and uses it for both tooltip and callout. The callout's height follows from the
 * text's width: 700 px on one line gives 1 + 700 / 280 = 3.5, cut to 3 lines, so 14 + 21 * 3 = 77
 * px. Plain ASCII matters because juce::String expects it from a bare char pointer.
 */
#pragma once

/** The fourteen help texts of the editor: five for the help dots the editor places next
    to its controls, nine for the knobs (named by their parameter IDs). Plain ASCII. */
namespace HelpTexts
{
inline constexpr const char* preset = "Starting points for different vocals. Pick the closest one, then adjust the knobs.";
inline constexpr const char* mode = "RIDE moves the vocal live. WRITE does the same and records every move into your DAW as automation. READ plays that automation back, so you can fix any move by hand and drag the ride fader.";
inline constexpr const char* learn = "Press it, then sing or play the vocal for 6 seconds. Tovel sets the Target to your own average level.";
inline constexpr const char* graph = "The last 10 seconds. Grey = the vocal going in. White = the vocal coming out. Gold = how much Tovel is turning it up or down. The dashed line is your Target.";
inline constexpr const char* fader = "How much Tovel is turning the vocal right now. In READ mode you can drag it by hand.";
inline constexpr const char* target = "The level you want the vocal to sit at. Tovel turns words up or down toward this line. Hit Learn to set it from your own voice.";
inline constexpr const char* speed = "How fast Tovel moves. Low = slow and smooth, good for singing. High = quick, good for rap.";
inline constexpr const char* output = "Overall volume after Tovel, to match the level going into the rest of your chain.";
inline constexpr const char* up = "The most Tovel will ever turn a quiet word UP.";
inline constexpr const char* down = "The most Tovel will ever turn a loud word DOWN.";
inline constexpr const char* floor = "Anything quieter than this (room noise, headphone bleed) counts as silence and is left alone.";
// Knob shows this parameter's positive depth with a minus sign, so a stored 3 reads "-3.0 dB", in
// line with the figure here; below 0.05 it reads "Off".
inline constexpr const char* quiet = "Turns the gaps between words down this much, so breaths and room noise sit lower. Off = leave the gaps alone. Start around -3 dB.";
inline constexpr const char* deess = "Stops S, T and SH sounds from fooling Tovel into turning the word down. 100% = Tovel ignores them completely. It only changes what Tovel listens to, never the sound itself.";
// By this wording, a beat 4 dB louder lifts the vocal 4 dB at 100% and 2 dB at 50%. Knob shows
// "Off" for values below 0.5.
inline constexpr const char* beat = "Send the beat into Tovel's sidechain. When the beat gets louder (a chorus, a drop), Tovel lifts the vocal with it so it doesn't get buried. 100% = the vocal comes up as much as the beat does (up to 6 dB), 50% = half as much. The bottom bar shows the lift live. Off = ignore the beat.";
} // namespace HelpTexts
