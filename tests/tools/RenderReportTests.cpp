// The report a user reads: the table's columns line up whatever the file names, the
// progress bar reaches its end only with the batch, and clipped samples are counted.

#include <report/ProgressBar.h>
#include <report/RenderReport.h>

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using rendertest::run;
using rendertest::TempFolder;

FileReport okReport (const juce::String& name)
{
    FileReport report;
    report.input = juce::File ("/tmp").getChildFile (name);
    report.output = report.input.withFileExtension ("ridden.wav");
    report.ok = true;
    report.seconds = 12.5;
    return report;
}
} // namespace

// Each name with the columns a terminal gives it; the cells after it start in one column.
TEST (RenderReport, TableAlignsNamesByTheirWidthOnScreen)
{
    const struct
    {
        const char* name;
        int columns;
    } names[] = {
        { "take.wav", 8 },
        { "\xc3\x9c"
          "bung.wav",
          9 },                                 // one two-byte letter
        { "\xe5\xa3\xb0\xe9\x9f\xb3.wav", 8 }, // two wide CJK characters
        { "e\xcc\x81"
          "cole.wav",
          9 },                               // a combining accent takes no column
        { "\xf0\x9f\x8e\xa4 mic.flac", 11 }, // an emoji, wide
    };

    std::vector<FileReport> reports;
    int widest = 0;

    for (const auto& n : names)
    {
        reports.push_back (okReport (juce::String::fromUTF8 (n.name)));
        widest = std::max (widest, n.columns);
    }

    const auto lines = juce::StringArray::fromLines (formatTableReport (reports));
    ASSERT_GE (lines.size(), (int) std::size (names) + 1);
    EXPECT_TRUE (lines[0].startsWith ("FILE" + juce::String::repeatedString (" ", widest - 4) + "  "));

    for (size_t i = 0; i < std::size (names); ++i)
    {
        SCOPED_TRACE (names[i].name);
        const auto name = juce::String::fromUTF8 (names[i].name);
        const auto& line = lines[(int) i + 1];
        ASSERT_TRUE (line.startsWith (name));
        const auto rest = line.substring (name.length());
        const auto padding = rest.length() - rest.trimStart().length();
        EXPECT_EQ (padding, widest - names[i].columns + 2 + 8 - 4) << "\"" << line << "\""; // then "    12.5" right-aligned in 8
    }
}

TEST (RenderReport, ProgressEndsOnlyWithTheBatch)
{
    const auto files = [] (int finished, int running, juce::int64 runningDone, int unstarted)
    {
        std::vector<FileStanding> standings;

        for (int i = 0; i < finished; ++i)
            standings.push_back ({ 1000, 1000, true });

        for (int i = 0; i < running; ++i)
            standings.push_back ({ runningDone, 1000, false });

        for (int i = 0; i < unstarted; ++i)
            standings.push_back ({ 0, 0, false });

        return standings;
    };

    const struct
    {
        const char* name;
        std::vector<FileStanding> standings;
        const char* ends;
    } cases[] = {
        { "12 of 20 done, the rest not started", files (12, 0, 0, 8), " 60%  12/20 files" },
        { "all but one done, the last at its end", files (19, 1, 1000, 0), " 99%  19/20 files" },
        { "half of one file", files (0, 1, 500, 0), " 50%  0/1 files" },
        { "a failed file of unknown length counts whole", { { 0, 0, true }, { 500, 1000, false } }, " 75%  1/2 files" },
        { "everything finished", files (3, 0, 0, 0), "100%  3/3 files" },
        { "a length shorter than what was read", { { 1500, 1000, false } }, " 99%  0/1 files" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bar = progressBar (c.standings);
        EXPECT_TRUE (bar.startsWith ("\r[")) << bar;
        EXPECT_TRUE (bar.endsWith (c.ends)) << bar;
    }
}

// A constant gain of +6 dB (no ride range, Output +6) over a take with exactly 47 samples
// that it pushes over full scale: a 16- or 24-bit output says so; a float one holds them.
TEST (RenderReport, CountsTheSamplesClippedByAnIntegerOutput)
{
    TempFolder folder;
    const double rate = 48000.0;
    juce::AudioBuffer<float> take (2, (int) rate * 3);

    for (int i = 0; i < take.getNumSamples(); ++i)
    {
        const float quiet = 0.2f * (float) std::sin (0.05 * i);
        take.setSample (0, i, quiet);
        take.setSample (1, i, quiet);
    }

    // 40 samples in one burst on the left, 7 scattered on the right, all at 0.75: 1.50 after +6 dB.
    for (int i = 0; i < 40; ++i)
        take.setSample (0, 70000 + i * 3, i % 2 == 0 ? 0.75f : -0.75f);

    for (int i = 0; i < 7; ++i)
        take.setSample (1, 20000 + i * 9001, 0.75f);

    ASSERT_TRUE (rendertest::writeWav (folder["take.wav"], take, rate, 24));
    const auto overshootDb = 20.0 * std::log10 ((double) (float) 0.75f * std::pow (10.0, 6.0 / 20.0));

    const struct
    {
        const char* bits;
        juce::int64 clipped;
    } cases[] = { { "16", 47 }, { "24", 47 }, { "32f", 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        const auto out = folder[juce::String ("out") + c.bits + ".wav"];
        const std::vector<juce::String> common { folder["take.wav"].getFullPathName(), "--set", "up=0", "--set", "down=0", "--set", "output=6", "--bits", c.bits, "-o", out.getFullPathName() };
        auto asJson = common;
        asJson.push_back ("--json");
        const auto json = run (asJson);
        ASSERT_EQ (json.status, 0) << json.err;
        const auto file = (*juce::JSON::parse (juce::String (json.out))["files"].getArray())[0];
        EXPECT_EQ ((juce::int64) file["clipped_samples"], c.clipped);
        EXPECT_NEAR ((double) file["clip_overshoot_db"], c.clipped > 0 ? overshootDb : 0.0, 0.02);

        auto asTable = common;
        asTable.push_back ("--force");
        const auto table = run (asTable);
        ASSERT_EQ (table.status, 0) << table.err;
        const bool saysSo = juce::String (table.out).contains (out.getFileName() + ": 47 samples clipped at full scale, the worst " + juce::String (overshootDb, 2) + " dB over");
        EXPECT_EQ (saysSo, c.clipped > 0) << table.out;
    }
}
