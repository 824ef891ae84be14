/*
 * Turns finished reports into text, as a padded table or as JSON, and returns the string for the
 * caller to print or store. The table passes over the reports three times: for the name column's
 * width, for the rows, then for the notes beneath them. The JSON form needs one pass and counts
 * failures on the way. In both, a report's ok flag decides which of its fields are read.
 */
#include "RenderReport.h"

#include <cmath>

namespace
{
juce::String loudnessText (double value)
{
    // NaN and both infinities all print as "-inf".
    return std::isfinite (value) ? juce::String (value, 1) : juce::String ("-inf");
}

juce::String gainText (float value)
{
    // The sign is chosen before rounding, so 0.04 prints as "+0.0". A negative number brings its
    // own minus.
    return (value > 0.0f ? "+" : "") + juce::String (value, 1);
}

juce::var loudnessValue (double value)
{
    // JSON has no infinity, so a non-finite level becomes an empty var, written as null. Otherwise
    // two decimals are kept: -23.456 gives -23.46.
    return std::isfinite (value) ? juce::var (std::round (value * 100.0) / 100.0) : juce::var();
}

// Has no test for infinity, so levels that may be infinite go through loudnessValue instead.
juce::var rounded (double value)
{
    return juce::var (std::round (value * 100.0) / 100.0);
}
} // namespace

juce::String formatTableReport (const std::vector<FileReport>& reports)
{
    // The length of "FILE", so the heading fits even with no reports or shorter names.
    int nameWidth = 4;

    for (const auto& report : reports)
        nameWidth = juce::jmax (nameWidth, report.input.getFileName().length());

    // The order must match cells below. The longest headings have 8 characters, which sets the
    // column width.
    const juce::StringArray headings { "SECONDS", "IN LUFS", "IN LRA", "OUT LUFS", "OUT LRA", "GAIN MIN", "GAIN MAX" };
    juce::String table = juce::String ("FILE").paddedRight (' ', nameWidth);

    for (const auto& heading : headings)
        table << "  " << heading.paddedLeft (' ', 8);

    table << "\n";

    for (const auto& report : reports)
    {
        table << report.input.getFileName().paddedRight (' ', nameWidth);

        if (! report.ok)
        {
            // The row ends here, without reading the measurements.
            table << "  failed\n";
            continue;
        }

        const juce::String cells[] = { juce::String (report.seconds, 1), loudnessText (report.inputLoudness), juce::String (report.inputRange, 1), loudnessText (report.outputLoudness), juce::String (report.outputRange, 1), gainText (report.gainMinDb), gainText (report.gainMaxDb) };

        for (const auto& cell : cells)
            table << "  " << cell.paddedLeft (' ', 8);

        table << "\n";
    }

    for (const auto& report : reports)
    {
        if (report.ok && report.encoding.isNotEmpty())
            table << report.output.getFileName() << ": " << report.encoding << "\n";

        // The encoder's change is mentioned from 0.05 dB up, since a smaller one would round to
        // 0.0 at one decimal.
        if (report.ok && report.loudnessTarget.has_value())
            table << report.output.getFileName() << ": loudness target " << juce::String (*report.loudnessTarget, 1) << " LUFS, gain "
                  << gainText ((float) report.loudnessGainDb) << " dB set by "
                  << (report.loudnessLimitedByTruePeak ? "the true-peak ceiling of " + juce::String (report.truePeakCeiling, 1) + " dBTP" : juce::String ("the target"))
                  << ", reached " << loudnessText (report.outputLoudness) << " LUFS"
                  << (std::abs (report.encoderLevelChangeDb) >= 0.05 ? " (with the encoder's own " + gainText ((float) report.encoderLevelChangeDb) + " dB made up for)" : juce::String())
                  << "\n";
    }

    return table;
}

juce::String formatJsonReport (const std::vector<FileReport>& reports)
{
    juce::Array<juce::var> files;
    int failed = 0;

    for (const auto& report : reports)
    {
        // Reference-counted: the var made when it is added to files takes ownership.
        auto* file = new juce::DynamicObject();
        file->setProperty ("input", report.input.getFullPathName());
        file->setProperty ("ok", report.ok);

        // The keys differ by outcome, so a reader has to check "ok" before looking for
        // measurements or "error".
        if (report.ok)
        {
            file->setProperty ("output", report.output.getFullPathName());
            file->setProperty ("seconds", rounded (report.seconds));
            file->setProperty ("input_integrated_lufs", loudnessValue (report.inputLoudness));
            file->setProperty ("input_range_lu", rounded (report.inputRange));
            file->setProperty ("output_integrated_lufs", loudnessValue (report.outputLoudness));
            file->setProperty ("output_range_lu", rounded (report.outputRange));
            file->setProperty ("gain_min_db", rounded (report.gainMinDb));
            file->setProperty ("gain_max_db", rounded (report.gainMaxDb));
            file->setProperty ("target_db", rounded (report.targetDb));
            file->setProperty ("target_learned", report.learned);

            if (report.encoding.isNotEmpty())
                file->setProperty ("output_encoding", report.encoding);

            if (report.loudnessTarget.has_value())
            {
                file->setProperty ("loudness_target_lufs", rounded (*report.loudnessTarget));
                file->setProperty ("true_peak_ceiling_dbtp", rounded (report.truePeakCeiling));
                file->setProperty ("loudness_gain_db", rounded (report.loudnessGainDb));
                file->setProperty ("loudness_gain_set_by", report.loudnessLimitedByTruePeak ? "true peak" : "loudness");
                file->setProperty ("encoder_level_change_db", rounded (report.encoderLevelChangeDb));
            }
        }
        else
        {
            file->setProperty ("error", report.error);
            ++failed;
        }

        files.add (juce::var (file));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("files", files);
    root->setProperty ("failed", failed);

    // The temporary var owns root and, through it, the whole tree, which is freed after the text
    // is made.
    return juce::JSON::toString (juce::var (root)) + "\n";
}
