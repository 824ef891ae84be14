// TovelRideDump: rides a fixed table of configurations through TovelProcessor and writes
// what comes out, so that two builds of the processor (before and after a change that
// must not change the ride) can be compared bit for bit.
//
//   TovelRideDump record dump.bin      rides every configuration and writes the dump
//   TovelRideDump compare a.bin b.bin  names each configuration whose dumps differ, with
//                                      the first block that differs; exit status 1 if any
//
// A configuration is a layout (mono or stereo vocal; no, mono or stereo beat), a De-ess
// value (0, 37, 100) and a block pattern (512; random 1..700; random 0..37; 1, 2, 3 in
// turn). Each rides the same
// script: parameter moves mid-stream, a Learn, Read and Write mode, a NaN and an infinite
// sample, bypassed blocks and a second prepareToPlay at another rate, with the timer's
// work run every 33 ms of audio as a host's message thread would. After every block the
// dump takes the bits of every output sample, of every published value and of the
// parameters the timer writes (folded into one 64-bit hash per block, which is what lets
// the first differing block be named), with vocalActive kept apart, so that a change in
// when the flag is published is told from a change in the ride; after the run it takes
// the whole history ring.

#include <processor/TovelProcessor.h>

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
// The input is synthesised at this rate and script time is counted in it for the whole run, even
// after the processor is prepared again at secondRate. One ride is therefore 9 * 48000 = 432000
// samples for each configuration, whatever its block pattern.
constexpr double firstRate = 48000.0;
constexpr double secondRate = 44100.0;
constexpr double lengthSeconds = 9.0;

// FNV-1a over raw bytes: each byte is XORed in before the multiplication, which wraps modulo 2^64,
// so the order of the calls matters as much as the values. Bits are hashed, not numbers: 0.0 and
// -0.0 give different hashes, while two NaNs with the same bits give the same one.
struct Hash
{
    std::uint64_t value = 14695981039346656037ull;

    void add (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);

        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }

    // Takes the value's own bytes, so T should be a plain scalar. Padding in a struct would bring
    // in undefined bytes, and a change of a value's type changes the hash even if the number stays
    // the same.
    template <typename T>
    void add (T v)
    {
        add (&v, sizeof (v));
    }
};

struct Configuration
{
    int vocalChannels, beatChannels;
    float deess;
    int pattern; // 0: 512, 1: random 1..700, 2: random 0..37, 3: 1, 2, 3 in turn

    std::string name() const
    {
        static const char* patterns[] = { "512", "random1-700", "random0-37", "1-2-3" };
        return "vocal" + std::to_string (vocalChannels) + "-beat" + std::to_string (beatChannels) + "-deess"
               + std::to_string ((int) deess) + "-" + patterns[pattern];
    }
};

struct Record
{
    std::vector<std::uint64_t> blocks;
    std::vector<std::uint8_t> vocalActive; // after each block
    // Five floats per history point, in ring order, then the write index as the last element.
    std::vector<float> history;
    // Used for the progress line while recording. It isn't written to the dump, so it stays 0 in a
    // record from readDump().
    int blockCount = 0;
};

juce::AudioChannelSet setFor (int channels)
{
    return channels == 0 ? juce::AudioChannelSet::disabled()
                         : (channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
}

/** A voice with pauses and a level that moves, a different take on each channel. */
std::vector<std::vector<float>> makeVocal (int channels, int length, double rate)
{
    std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) length));
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        // A pause lowers only the voice. The noise goes on at up to 0.01 on the first channel and
        // 0.02 on the second, so the input isn't digital silence there; outside the pauses the
        // level moves between 0.05 and 0.25.
        const bool pause = (t > 2.5 && t < 2.9) || (t > 4.6 && t < 5.0) || (t > 7.8 && t < 8.1);
        const double level = pause ? 0.0005 : 0.05 + 0.2 * (0.5 + 0.5 * std::sin (t * 1.7));
        const double voice = std::sin (t * 2.0 * 3.14159265358979 * 220.0) + 0.3 * std::sin (t * 2.0 * 3.14159265358979 * 3300.0);

        for (int c = 0; c < channels; ++c)
            out[(size_t) c][(size_t) i] = (float) (level * voice) + 0.01f * noise (random) * (float) (c + 1);
    }

    // A single bad sample, near sample 105600 and on the first channel only. Everything after it
    // shows whether both builds come out of it with the same state.
    if (channels > 0)
        out[0][(size_t) (2.2 * rate)] = std::numeric_limits<float>::quiet_NaN();

    return out;
}

/** Noise as the beat, 4 dB louder after 6.5 s, silent between 8.2 and 8.5 s. */
std::vector<std::vector<float>> makeBeat (int channels, int length, double rate)
{
    std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> ((size_t) length));
    std::mt19937 random (99);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        // Silence is tested first because its span lies inside the louder part; after 8.5 s the
        // level returns to 0.16, not to 0.1. Noise is drawn in the silence too, which keeps the
        // random sequence in step.
        const float level = (t > 8.2 && t < 8.5) ? 0.0f : (t > 6.5 ? 0.16f : 0.1f);

        for (int c = 0; c < channels; ++c)
            out[(size_t) c][(size_t) i] = level * noise (random);
    }

    if (channels > 0)
        out[0][(size_t) (2.3 * rate)] = std::numeric_limits<float>::infinity();

    return out;
}

// Takes the value in the parameter's own units and converts it to the 0..1 form that
// setValueNotifyingHost expects. The ID must be one that the processor has.
void setParameter (TovelProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** The script's moves, each taken before the first block that starts at or after it. */
struct Move
{
    // In input time, that is samples ridden so far divided by firstRate, also after the rate
    // change.
    double seconds;
    std::function<void (TovelProcessor&)> apply;
};

Record ride (const Configuration& config)
{
    TovelProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (setFor (config.vocalChannels));
    layout.inputBuses.add (setFor (config.beatChannels));
    layout.outputBuses.add (setFor (config.vocalChannels));

    if (! processor.setBusesLayout (layout))
    {
        std::cerr << "layout refused: " << config.name() << "\n";
        std::exit (2);
    }

    processor.setRateAndBufferSizeDetails (firstRate, 512);
    processor.prepareToPlay (firstRate, 512);

    setParameter (processor, "deess", config.deess);
    setParameter (processor, "beat", 50.0f);
    setParameter (processor, "quiet", 3.0f);

    const std::vector<Move> moves {
        { 0.7, [] (TovelProcessor& p)
          { setParameter (p, "speed", 85.0f); setParameter (p, "floor", -50.0f); } },
        { 1.5, [] (TovelProcessor& p)
          { p.startLearn(); } },
        { 3.0, [] (TovelProcessor& p)
          { setParameter (p, "tovel", 5.0f); setParameter (p, "mode", 2.0f); } },
        { 3.5, [] (TovelProcessor& p)
          { setParameter (p, "mode", 1.0f); } },
        { 4.0, [] (TovelProcessor& p)
          { setParameter (p, "mode", 0.0f); setParameter (p, "output", 3.0f);
                                        setParameter (p, "target", -20.0f); setParameter (p, "up", 6.0f);
                                        setParameter (p, "down", 12.0f); } },
        { 4.3, [config] (TovelProcessor& p)
          { setParameter (p, "deess", config.deess > 50.0f ? 0.0f : 64.0f); } },
        { 4.4, [config] (TovelProcessor& p)
          { setParameter (p, "deess", config.deess); } },
        { 4.8, [] (TovelProcessor& p)
          { setParameter (p, "quiet", 0.0f); setParameter (p, "speed", 20.0f); } },
        { 6.0, [] (TovelProcessor& p)
          { p.setRateAndBufferSizeDetails (secondRate, 512); p.prepareToPlay (secondRate, 512); } },
        { 6.2, [] (TovelProcessor& p)
          { setParameter (p, "output", -4.0f); setParameter (p, "floor", -40.0f); } },
        { 7.0, [] (TovelProcessor& p)
          { p.startLearn(); } },
    };

    const double bypassFrom = 5.2, bypassTo = 5.45;
    const int length = (int) (lengthSeconds * firstRate);
    const auto vocal = makeVocal (config.vocalChannels, length, firstRate);
    const auto beat = makeBeat (config.beatChannels, length, firstRate);

    std::mt19937 random (777);
    std::uniform_int_distribution<int> upTo700 (1, 700), upTo37 (0, 37);
    int turn = 0;

    const int vocalBus = config.vocalChannels;
    juce::AudioBuffer<float> buffer (juce::jmax (1, vocalBus + config.beatChannels), 1024);
    juce::MidiBuffer midi;
    Record record;
    size_t nextMove = 0;
    double rate = firstRate;
    int sinceTimer = 0;

    for (int offset = 0; offset < length;)
    {
        int n = 512;

        switch (config.pattern)
        {
            case 1: n = upTo700 (random); break;
            case 2: n = upTo37 (random); break;
            case 3: n = 1 + (turn++ % 3); break;
            default: break;
        }

        n = juce::jmin (n, length - offset);
        const double t = offset / firstRate;

        while (nextMove < moves.size() && moves[nextMove].seconds <= t)
        {
            moves[nextMove].apply (processor);

            if (moves[nextMove].seconds == 6.0)
                rate = secondRate;

            ++nextMove;
        }

        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        buffer.clear();

        for (int c = 0; c < config.vocalChannels; ++c)
            buffer.copyFrom (c, 0, vocal[(size_t) c].data() + offset, n);

        for (int c = 0; c < config.beatChannels; ++c)
            buffer.copyFrom (vocalBus + c, 0, beat[(size_t) c].data() + offset, n);

        if (t >= bypassFrom && t < bypassTo)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);

        sinceTimer += n;

        if (sinceTimer >= (int) (0.033 * rate))
        {
            sinceTimer = 0;
            processor.runTimerWork();
        }

        Hash hash;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            hash.add (buffer.getReadPointer (c), sizeof (float) * (size_t) n);

        const auto& s = processor.rideState;
        hash.add (s.currentGainDb.load());
        hash.add (s.beatLiftDb.load());
        hash.add (s.vocalLevelDb.load());
        hash.add (s.beatLevelDb.load());
        hash.add (s.learnedTargetDb.load());
        hash.add (s.learnReady.load());
        hash.add (s.learnActive.load());
        hash.add (s.learnCount.load());
        hash.add (processor.beatPresent.load());
        hash.add (processor.historyWriteIndex.load());
        hash.add (processor.getRawValue (targetIndex));
        hash.add (processor.getRawValue (tovelIndex));
        hash.add (processor.learnProgress());
        record.blocks.push_back (hash.value);
        record.vocalActive.push_back (s.vocalActive.load() ? 1 : 0);
        offset += n;
    }

    for (const auto& point : processor.history)
        for (float v : { point.inDb.load(), point.outDb.load(), point.gainDb.load(), point.beatDb.load(),
                         point.active.load() ? 1.0f : 0.0f })
            record.history.push_back (v);

    record.history.push_back ((float) processor.historyWriteIndex.load());
    record.blockCount = (int) record.blocks.size();
    return record;
}

std::vector<Configuration> allConfigurations()
{
    std::vector<Configuration> list;

    for (int vocal : { 1, 2 })
        for (int beat : { 0, 1, 2 })
            for (float deess : { 0.0f, 37.0f, 100.0f })
                for (int pattern = 0; pattern < 4; ++pattern)
                    list.push_back ({ vocal, beat, deess, pattern });

    return list;
}

// Writes a 64-bit element count, then the raw elements in the machine's byte order, with no type
// tag: 844 block hashes take 8 + 6752 bytes. T must be trivially copyable, and the reader must ask
// for the same types in the same order.
template <typename T>
void writeVector (std::ofstream& out, const std::vector<T>& v)
{
    const std::uint64_t size = v.size();
    out.write (reinterpret_cast<const char*> (&size), sizeof (size));
    out.write (reinterpret_cast<const char*> (v.data()), (std::streamsize) (v.size() * sizeof (T)));
}

template <typename T>
bool readVector (std::ifstream& in, std::vector<T>& v)
{
    std::uint64_t size = 0;

    // Fails at the end of the file, which is how readDump() notices that it is done. The limit of
    // 2^28 elements keeps a damaged count from asking for a huge allocation.
    if (! in.read (reinterpret_cast<char*> (&size), sizeof (size)) || size > (1u << 28))
        return false;

    v.resize ((size_t) size);
    return (bool) in.read (reinterpret_cast<char*> (v.data()), (std::streamsize) (size * sizeof (T)));
}

std::map<std::string, Record> readDump (const char* path)
{
    std::map<std::string, Record> dump;
    std::ifstream in (path, std::ios::binary);

    for (;;)
    {
        std::vector<char> name;
        Record record;

        if (! readVector (in, name) || ! readVector (in, record.blocks) || ! readVector (in, record.vocalActive)
            || ! readVector (in, record.history))
            break;

        dump[std::string (name.begin(), name.end())] = record;
    }

    return dump;
}

int record (const char* path)
{
    std::ofstream out (path, std::ios::binary);

    for (const auto& config : allConfigurations())
    {
        const auto name = config.name();
        const auto r = ride (config);
        writeVector (out, std::vector<char> (name.begin(), name.end()));
        writeVector (out, r.blocks);
        writeVector (out, r.vocalActive);
        writeVector (out, r.history);
        std::cout << name << ": " << r.blockCount << " blocks\n";
    }

    return out ? 0 : 2;
}

/** The first index at which the two differ (the shorter one's length if one starts the other). */
template <typename T>
size_t firstDifference (const std::vector<T>& a, const std::vector<T>& b)
{
    size_t i = 0;

    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;

    return i;
}

int compare (const char* a, const char* b)
{
    const auto before = readDump (a);
    const auto after = readDump (b);
    int differing = 0;

    for (const auto& [name, r] : before)
    {
        const auto found = after.find (name);

        if (found == after.end())
        {
            std::cout << name << ": missing\n";
            ++differing;
            continue;
        }

        const auto& s = found->second;
        const size_t block = firstDifference (r.blocks, s.blocks);
        const size_t flag = firstDifference (r.vocalActive, s.vocalActive);
        const bool historySame = r.history.size() == s.history.size()
                                 && std::memcmp (r.history.data(), s.history.data(), r.history.size() * sizeof (float)) == 0;

        if (block < r.blocks.size() || r.blocks.size() != s.blocks.size() || ! historySame)
        {
            std::cout << name << ": differs from block " << block << (historySame ? "" : " (history too)") << "\n";
            ++differing;
        }
        else if (flag < r.vocalActive.size() || r.vocalActive.size() != s.vocalActive.size())
        {
            std::cout << name << ": vocalActive differs from block " << flag << "\n";
            ++differing;
        }
    }

    std::cout << before.size() << " configurations, " << differing << " differ\n";
    return differing == 0 && before.size() == after.size() && ! before.empty() ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that it outlives every processor a ride creates.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (argc == 3 && std::strcmp (argv[1], "record") == 0)
        return record (argv[2]);

    if (argc == 4 && std::strcmp (argv[1], "compare") == 0)
        return compare (argv[2], argv[3]);

    std::cerr << "usage: TovelRideDump record FILE | compare BEFORE AFTER\n";
    return 2;
}
