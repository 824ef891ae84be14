// The engine against the oracle, bit for bit: every output sample, every published value
// after every block, and the history. The table covers the layouts a host can choose and
// block patterns from single samples (and empty blocks) to blocks that span history
// points; each rides one script with Learn, Read and Write mode, parameter moves, bad
// samples, bypassed blocks and a second preparation at another rate.

#include "EngineTestSignals.h"
#include "RideOracle.h"

#include <support/EngineWithExchange.h>
#include <support/Signals.h>

#include <engine/RideEngine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <limits>
#include <random>
#include <string>

namespace
{
constexpr double firstRate = 24000.0;
constexpr double secondRate = 32000.0;
constexpr double lengthSeconds = 8.0;

enum class Blocks
{
    of512,
    random1To700,
    random0To37,
    oneTwoThree
};

struct Case
{
    int vocalChannels;
    int beatChannels;
    float deess;
    Blocks blocks;
    int preparedChannels = 0; // 0: as many as ride; fewer: the extra channels share the last line

    // Both prepare calls of a ride use this count. With vocalChannels 2 and preparedChannels 1 it
    // gives 1, while the blocks still carry two channels.
    int linesPrepared() const { return preparedChannels > 0 ? preparedChannels : vocalChannels; }

    // Serves as trace text and, with its punctuation replaced, as the test's name, so two cases
    // must not give the same text. De-ess is cut to a whole number: 37.0 and 37.5 would collide.
    std::string name() const
    {
        // Indexed by the value of Blocks, so both must keep the same order.
        static const char* patterns[] = { "512", "random 1..700", "random 0..37", "1, 2, 3" };
        return std::to_string (vocalChannels) + " vocal, " + std::to_string (beatChannels) + " beat, de-ess "
               + std::to_string ((int) deess) + ", blocks " + patterns[(int) blocks]
               + (preparedChannels > 0 ? ", prepared for " + std::to_string (preparedChannels) : std::string());
    }
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.name();
}

/** Both sides of one ride: the engine with its exchange, and the oracle. */
struct Ride : testsupport::EngineWithExchange
{
    oracle::RideOracle reference;
    EngineSettings settings;

    void prepare (double rate, int vocalChannels)
    {
        engine.prepare (rate, vocalChannels);
        reference.prepare (rate, vocalChannels);
    }

    // Call it between blocks: the oracle takes the request up in its next sub-block, and both
    // sides must see it before the same sample.
    void startLearn()
    {
        requestLearn (rideState);
        reference.startLearn();
    }

    // Fills oracle::Settings by position, so this order must follow that struct's. It is called
    // afresh for each processed block, which is how a move's change reaches the oracle.
    oracle::Settings oracleSettings() const
    {
        const auto& s = settings;
        return { s.target, s.up, s.down, s.speed, s.floor, s.quiet, s.beat, s.output, s.tovel, (float) s.mode, s.deess };
    }
};

// Compares the bytes, which is stricter than ==: 0.0f and -0.0f differ here, and a NaN equals a
// NaN of the same pattern.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** The first published value in which engine and oracle differ, or an empty string. */
std::string differenceInPublished (const Ride& ride)
{
    const auto& e = ride.rideState;
    const auto& o = ride.reference.published;
    const std::pair<const char*, std::pair<float, float>> floats[] = {
        { "currentGainDb", { e.currentGainDb.load(), o.currentGainDb } },
        { "beatLiftDb", { e.beatLiftDb.load(), o.beatLiftDb } },
        { "vocalLevelDb", { e.vocalLevelDb.load(), o.vocalLevelDb } },
        { "beatLevelDb", { e.beatLevelDb.load(), o.beatLevelDb } },
        { "learnedTargetDb", { e.learnedTargetDb.load(), o.learnedTargetDb } },
    };

    for (const auto& [name, values] : floats)
        if (! sameBits (values.first, values.second))
            return std::string (name) + " " + std::to_string (values.first) + " vs " + std::to_string (values.second);

    if (e.learnReady.load() != o.learnReady || e.learnActive.load() != o.learnActive || e.learnCount.load() != o.learnCount)
        return "Learn: count " + std::to_string (e.learnCount.load()) + " vs " + std::to_string (o.learnCount);

    if (ride.beatPresent.load() != o.beatPresent)
        return "beatPresent";

    if (ride.historyWriteIndex.load() != ride.reference.historyWriteIndex)
        return "historyWriteIndex";

    if (e.vocalActive.load() != o.vocalActive)
        return "vocalActive";

    return {};
}

// Names the first differing point, or returns an empty string. A ride writes about 450 points
// (6.75 s at one per 400 samples, then 24000 samples at one per 533), fewer than the oracle's 600
// slots, so none is overwritten before this check.
std::string differenceInHistory (const Ride& ride)
{
    for (size_t i = 0; i < ride.history.size(); ++i)
    {
        const auto& e = ride.history[i];
        const auto& o = ride.reference.history[i];

        if (! sameBits (e.inDb.load(), o.inDb) || ! sameBits (e.outDb.load(), o.outDb) || ! sameBits (e.gainDb.load(), o.gainDb)
            || ! sameBits (e.beatDb.load(), o.beatDb) || e.active.load() != o.active)
            return "history point " + std::to_string (i);
    }

    return {};
}

/** The script's moves, each taken before the first block that starts at or after it. */
struct Move
{
    double seconds;
    std::function<void (Ride&)> apply;
};

// The entries must stay in order of time, as the ride stops looking at the first one that is not
// yet due. At 4.2 s a de-ess of 100 goes to 0, while 0 and 37 go to 64, so the de-ess low-pass can
// stop or start in mid-ride. Quiet at 0.005 is under the oracle's threshold of 0.01 and counts as
// off.
std::vector<Move> script (const Case& c)
{
    return {
        { 0.0, [] (Ride& r)
          { r.startLearn(); } },
        { 1.0, [] (Ride& r)
          { r.settings.speed = 85.0f; r.settings.floor = -50.0f; } },
        { 3.0, [] (Ride& r)
          { r.settings.mode = 2; r.settings.tovel = 5.0f; } },
        { 3.4, [] (Ride& r)
          { r.settings.mode = 1; r.settings.tovel = -3.0f; } },
        { 3.8, [] (Ride& r)
          { r.settings.mode = 0; r.settings.output = 3.0f; r.settings.target = -20.0f;
                              r.settings.up = 6.0f; r.settings.down = 12.0f; } },
        { 4.2, [c] (Ride& r)
          { r.settings.deess = c.deess > 50.0f ? 0.0f : 64.0f; } },
        { 4.3, [c] (Ride& r)
          { r.settings.deess = c.deess; } },
        { 4.6, [] (Ride& r)
          { r.settings.quiet = 0.0f; r.settings.speed = 20.0f; } },
        { 5.5, [] (Ride& r)
          { r.settings.beat = 100.0f; r.settings.quiet = 0.005f; } },
        { 6.2, [] (Ride& r)
          { r.settings.quiet = 6.0f; r.settings.output = -4.0f; } },
        { 7.0, [c] (Ride& r)
          { r.prepare (secondRate, c.linesPrepared()); } },
        { 7.3, [] (Ride& r)
          { r.startLearn(); } },
    };
}

// Tested against a block's start, so a block is bypassed whole or not at all. In blocks of 512 the
// first bypassed one starts at sample 120320 and the last at 125952, which makes 12.
constexpr double bypassFrom = 5.0, bypassTo = 5.25;

// Must return void, because FAIL and ASSERT_TRUE leave it by a plain return. The one seed settles
// the vocal, the beat (seed + 1) and the block lengths (seed + 2).
void rideAndCompare (const Case& c, std::uint32_t seed)
{
    SCOPED_TRACE (c.name() + ", " + testsignals::SeededNoise (seed).describe());
    Ride ride;
    ride.prepare (firstRate, c.linesPrepared());
    ride.settings.deess = c.deess;
    ride.settings.beat = 50.0f;
    ride.settings.quiet = 3.0f;

    const int length = (int) (lengthSeconds * firstRate);
    auto vocal = enginetest::takes (c.vocalChannels, length, firstRate, seed);
    auto beat = enginetest::beats (c.beatChannels, length, firstRate, seed + 1);

    if (c.vocalChannels > 0)
    {
        // The oracle's detector takes both samples as silence: NaN fails the comparison with 1e30,
        // and 1e31 exceeds it even when the stereo mix halves it. The audio path does not filter
        // them, so they come out again 600 samples later.
        vocal[0][(size_t) (2.0 * firstRate)] = std::numeric_limits<float>::quiet_NaN();
        vocal[0][(size_t) (2.15 * firstRate)] = 1.0e31f;
    }

    if (c.beatChannels > 0)
        beat[0][(size_t) (2.1 * firstRate)] = std::numeric_limits<float>::infinity();

    std::mt19937 random (seed + 2);
    // Zero is a possible length for upTo37: the block is then processed and compared without
    // moving offset, and the same position gets a newly drawn length.
    std::uniform_int_distribution<int> upTo700 (1, 700), upTo37 (0, 37);
    const auto moves = script (c);
    size_t nextMove = 0;
    int turn = 0;
    int blockIndex = 0;
    // Remembered over the whole ride, since the second Learn at 7.3 s clears learnReady again.
    bool learnCompleted = false;

    std::vector<std::vector<float>> engineIn ((size_t) c.vocalChannels), oracleIn ((size_t) c.vocalChannels);
    std::vector<float*> enginePointers ((size_t) c.vocalChannels), oraclePointers ((size_t) c.vocalChannels);
    std::vector<const float*> beatPointers ((size_t) c.beatChannels);

    for (int offset = 0; offset < length; ++blockIndex)
    {
        int n = 512;

        switch (c.blocks)
        {
            case Blocks::random1To700: n = upTo700 (random); break;
            case Blocks::random0To37: n = upTo37 (random); break;
            case Blocks::oneTwoThree: n = 1 + turn++ % 3; break;
            case Blocks::of512: break;
        }

        n = std::min (n, length - offset);
        // Counted at firstRate to the end, even after the move at 7 s prepares both sides for
        // secondRate. The last 24000 samples are then 0.75 s of the engine's time.
        const double t = offset / firstRate;

        // Applies the moves that have come due, in order, before the block is processed. With
        // blocks of 512 the move at 1.0 s (sample 24000) takes effect at sample 24064, the first
        // block start after it.
        for (; nextMove < moves.size() && moves[nextMove].seconds <= t; ++nextMove)
            moves[nextMove].apply (ride);

        // Both sides write their output over their input, so each gets its own copy of the block.
        // The pointers are taken again after assign, which may have moved the storage.
        for (int ch = 0; ch < c.vocalChannels; ++ch)
        {
            engineIn[(size_t) ch].assign (vocal[(size_t) ch].begin() + offset, vocal[(size_t) ch].begin() + offset + n);
            oracleIn[(size_t) ch] = engineIn[(size_t) ch];
            enginePointers[(size_t) ch] = engineIn[(size_t) ch].data();
            oraclePointers[(size_t) ch] = oracleIn[(size_t) ch].data();
        }

        for (int ch = 0; ch < c.beatChannels; ++ch)
            beatPointers[(size_t) ch] = beat[(size_t) ch].data() + offset;

        const float* const* beatChannels = c.beatChannels > 0 ? beatPointers.data() : nullptr;

        if (t >= bypassFrom && t < bypassTo)
        {
            ride.engine.processBypassed (enginePointers.data(), c.vocalChannels, n);
            ride.reference.processBypassed (oraclePointers.data(), c.vocalChannels, n);
        }
        else
        {
            ride.engine.process (enginePointers.data(), c.vocalChannels, beatChannels, c.beatChannels, n, ride.settings);
            ride.reference.process (oraclePointers.data(), c.vocalChannels, beatChannels, c.beatChannels, n,
                                    ride.oracleSettings());
        }

        // A NaN passes when both sides have one, whatever its bits, because the language does not
        // fix the sign and payload of a NaN after arithmetic. Other samples must match exactly,
        // down to the sign of zero.
        for (int ch = 0; ch < c.vocalChannels; ++ch)
            for (int i = 0; i < n; ++i)
                if (! sameBits (engineIn[(size_t) ch][(size_t) i], oracleIn[(size_t) ch][(size_t) i])
                    && ! (std::isnan (engineIn[(size_t) ch][(size_t) i]) && std::isnan (oracleIn[(size_t) ch][(size_t) i])))
                    FAIL() << "block " << blockIndex << ", channel " << ch << ", sample " << offset + i << ": "
                           << engineIn[(size_t) ch][(size_t) i] << " vs " << oracleIn[(size_t) ch][(size_t) i];

        const auto difference = differenceInPublished (ride);
        ASSERT_TRUE (difference.empty()) << "after block " << blockIndex << " (sample " << offset + n << "): " << difference;
        learnCompleted = learnCompleted || ride.rideState.learnReady.load();
        offset += n;
    }

    const auto historyDifference = differenceInHistory (ride);
    EXPECT_TRUE (historyDifference.empty()) << historyDifference;

    // The script reaches what it is there for: a finished Learn, a measured beat
    // reference lifting the target, history written, and the lookahead's silence gone.
    EXPECT_TRUE (learnCompleted);
    EXPECT_GT (ride.historyWriteIndex.load(), 0);

    if (c.beatChannels > 0)
        EXPECT_TRUE (ride.beatPresent.load());
}

class EngineAgainstOracle : public ::testing::TestWithParam<Case>
{
};

TEST_P (EngineAgainstOracle, RidesBitForBitAsTheDefinition)
{
    rideAndCompare (GetParam(), (std::uint32_t) testsignals::SeededNoise::freshSeed());
}

// Gives 2 * 3 * 3 * 4 = 72 combinations and 2 cases with a shared line, 74 in all. On a shared
// line both channels write the same slot, the second one last, so both oracle outputs carry the
// second channel, delayed.
std::vector<Case> allCases()
{
    std::vector<Case> cases;

    for (int vocal : { 1, 2 })
        for (int beat : { 0, 1, 2 })
            for (float deess : { 0.0f, 37.0f, 100.0f })
                for (auto blocks : { Blocks::of512, Blocks::random1To700, Blocks::random0To37, Blocks::oneTwoThree })
                    cases.push_back ({ vocal, beat, deess, blocks });

    // A host that skipped preparing after it widened the vocal: the second channel shares
    // the first one's delay line, sample by sample.
    for (auto blocks : { Blocks::of512, Blocks::oneTwoThree })
        cases.push_back ({ 2, 2, 100.0f, blocks, 1 });

    return cases;
}

// GoogleTest wants unique names made of letters, digits and underscores: "1 vocal, 2 beat" becomes
// 1_vocal__2_beat.
INSTANTIATE_TEST_SUITE_P (Layouts, EngineAgainstOracle, ::testing::ValuesIn (allCases()),
                          [] (const ::testing::TestParamInfo<Case>& info)
                          {
                              std::string name;

                              // The cast is needed because isalnum is undefined for negative char
                              // values.
                              for (char ch : info.param.name())
                                  name += std::isalnum ((unsigned char) ch) ? ch : '_';

                              return name;
                          });
} // namespace
