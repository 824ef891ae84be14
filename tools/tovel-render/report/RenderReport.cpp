/*
 * Formats the finished reports of a batch in two ways, as a text table for a terminal and as JSON
 * for other programs. Both walk the same list in its order and take measurements only from reports
 * marked ok. The table prints its rows first and then a second pass adds notes on encoding,
 * clipping, limiting and loudness; the JSON puts the same facts into each file's object. The small
 * helpers above them settle rounding, signs and what stands in for a loudness that is not finite.
 */
#include "report/RenderReport.h"

#include <clocale>
#include <cmath>
#include <cwchar>
#include <locale.h>

namespace
{
juce::String loudnessText (double value)
{
    // NaN and both infinities all come out as "-inf"; only finite values are printed as numbers.
    return std::isfinite (value) ? juce::String (value, 1) : juce::String ("-inf");
}

juce::String gainText (float value)
{
    // The sign is chosen before rounding, so 0.04 prints as "+0.0", while an exact zero gets no
    // sign.
    return (value > 0.0f ? "+" : "") + juce::String (value, 1);
}

juce::var loudnessValue (double value)
{
    // An empty var is written as null, since JSON has no infinity. Finite values keep two
    // decimals: -14.237 becomes -14.24.
    return std::isfinite (value) ? juce::var (std::round (value * 100.0) / 100.0) : juce::var();
}

/** Columns a name takes on a terminal: a wide (East Asian) character two, a combining
    mark none, as the C library's UTF-8 tables have them. */
int displayWidth (const juce::String& text)
{
    // Created on the first call and kept for the life of the program. newlocale gives 0 where the
    // system has no such locale, and each character then counts as one column.
    static const locale_t utf8 = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0);
    // wcwidth follows the calling thread's locale, so UTF-8 is set for this thread only and the
    // earlier locale is put back before returning.
    const locale_t previous = utf8 != (locale_t) 0 ? uselocale (utf8) : (locale_t) 0;
    int width = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const int columns = utf8 != (locale_t) 0 ? ::wcwidth ((wchar_t) *p) : 1;
        // wcwidth gives -1 for a character it cannot print; that one counts as a single column, so
        // the sum never shrinks.
        width += columns >= 0 ? columns : 1;
    }

    if (previous != (locale_t) 0)
        uselocale (previous);

    return width;
}

/** text padded with spaces to width columns. */
juce::String paddedToColumns (const juce::String& text, int width)
{
    // paddedRight would count characters instead of columns. A name of three wide characters fills
    // 6 columns, so a width of 10 adds 4 spaces here, not 7.
    return text + juce::String::repeatedString (" ", juce::jmax (0, width - displayWidth (text)));
}

juce::var rounded (double value)
{
    return juce::var (std::round (value * 100.0) / 100.0);
}
} // namespace

juce::String formatTableReport (const std::vector<FileReport>& reports)
{
    // Starts at the width of the heading "FILE", so that the column is never narrower than its own
    // title.
    int nameWidth = 4;

    for (const auto& report : reports)
        nameWidth = juce::jmax (nameWidth, displayWidth (report.input.getFileName()));

    const juce::StringArray headings { "SECONDS", "IN LUFS", "IN LRA", "OUT LUFS", "OUT LRA", "GAIN MIN", "GAIN MAX" };
    juce::String table = juce::String ("FILE").paddedRight (' ', nameWidth);

    for (const auto& heading : headings)
        table << "  " << heading.paddedLeft (' ', 8);

    table << "\n";

    for (const auto& report : reports)
    {
        table << paddedToColumns (report.input.getFileName(), nameWidth);

        if (! report.ok)
        {
            // The row ends here, since a failed file has no measurements; the error text itself
            // appears only in the JSON.
            table << "  failed\n";
            continue;
        }

        // The order must match the headings above, as cells and headings are paired by position
        // alone.
        const juce::String cells[] = { juce::String (report.seconds, 1), loudnessText (report.inputLoudness), juce::String (report.inputRange, 1), loudnessText (report.outputLoudness), juce::String (report.outputRange, 1), gainText (report.gainMinDb), gainText (report.gainMaxDb) };

        for (const auto& cell : cells)
            table << "  " << cell.paddedLeft (' ', 8);

        table << "\n";
    }

    // The notes need a pass of their own: written in the first loop they would split the rows of
    // the table.
    for (const auto& report : reports)
    {
        if (report.ok && report.encoding.isNotEmpty())
            table << report.output.getFileName() << ": " << report.encoding << "\n";

        if (report.ok && report.clippedSamples > 0)
            table << report.output.getFileName() << ": " << juce::String (report.clippedSamples) << " samples clipped at full scale, the worst "
                  << juce::String (report.clipOvershootDb, 2) << " dB over (--limit DBTP holds the peaks under a ceiling)\n";

        // limiterReductionDb is negated for print, so a stored -2.3 reads "at most 2.3 dB".
        if (report.ok && report.limit.has_value())
            table << report.output.getFileName() << ": limiter at " << juce::String (*report.limit, 1) << " dBTP, "
                  << (report.limitedFrames > 0 ? "lowered " + juce::String (report.limitedFrames) + " frames, at most " + juce::String (-report.limiterReductionDb, 1) + " dB"
                                               : juce::String ("never needed"))
                  << "\n";

        // The true-peak ceiling is named first when it held the gain back; the limiter is
        // mentioned only when the target itself set the gain. The encoder's share is left out
        // below 0.05 dB, where one decimal would show it as 0.0.
        if (report.ok && report.loudnessTarget.has_value())
            table << report.output.getFileName() << ": loudness target " << juce::String (*report.loudnessTarget, 1) << " LUFS, gain "
                  << gainText ((float) report.loudnessGainDb) << " dB set by "
                  << (report.loudnessLimitedByTruePeak ? "the true-peak ceiling of " + juce::String (report.truePeakCeiling, 1) + " dBTP"
                      : report.limit.has_value()       ? "the target, the limiter holding the peaks"
                                                       : juce::String ("the target"))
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
        // The object is reference counted and passes into a var when it is added to the list
        // below, so nothing deletes it by hand.
        auto* file = new juce::DynamicObject();
        file->setProperty ("input", report.input.getFullPathName());
        file->setProperty ("ok", report.ok);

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

            // Written even when zero, unlike the limiter, encoding and loudness keys, which appear
            // only when they apply. A reader has to treat those as optional.
            file->setProperty ("clipped_samples", report.clippedSamples);

            if (report.limit.has_value())
            {
                file->setProperty ("limit_dbtp", rounded (*report.limit));
                file->setProperty ("limited_frames", report.limitedFrames);
                file->setProperty ("limiter_reduction_db", rounded (-report.limiterReductionDb));
            }

            file->setProperty ("clip_overshoot_db", rounded (report.clipOvershootDb));

            if (report.encoding.isNotEmpty())
                file->setProperty ("output_encoding", report.encoding);

            if (report.loudnessTarget.has_value())
            {
                file->setProperty ("loudness_target_lufs", rounded (*report.loudnessTarget));
                file->setProperty ("true_peak_ceiling_dbtp", rounded (report.truePeakCeiling));
                file->setProperty ("loudness_gain_db", rounded (report.loudnessGainDb));
                // The choice follows the same order as the table's note, so the two reports agree
                // on what set the gain.
                file->setProperty ("loudness_gain_set_by", report.loudnessLimitedByTruePeak ? "true peak" : report.limit.has_value() ? "loudness, with the limiter"
                                                                                                                                     : "loudness");
                file->setProperty ("encoder_level_change_db", rounded (report.encoderLevelChangeDb));
            }
        }
        else
        {
            // A failed file carries its input, ok and this error only; no measurement keys are
            // written for it.
            file->setProperty ("error", report.error);
            ++failed;
        }

        files.add (juce::var (file));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("files", files);
    root->setProperty ("failed", failed);

    return juce::JSON::toString (juce::var (root)) + "\n";
}
