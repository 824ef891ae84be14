// tovel-render with the files people have: every format Debian's FFmpeg reads, checked
// against real ffmpeg processes that make the inputs and decode the outputs.

#include "RenderTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

namespace
{
using rendertest::quoted;
using rendertest::run;
using rendertest::RunResult;
using rendertest::shell;
using rendertest::TempFolder;

/** An impulse over quiet noise, written as a 24-bit WAV. */
void writeImpulse (const juce::File& file, int channels, double sampleRate, int length, int impulseAt)
{
    juce::AudioBuffer<float> audio (channels, length);
    juce::Random random (5);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, i == impulseAt ? 0.9f : 0.01f * (random.nextFloat() * 2.0f - 1.0f));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned int) channels, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, length);
}

/** A file's audio as ffmpeg decodes it: interleaved floats. */
struct Decoded
{
    std::vector<float> samples;
    int channels = 0;

    int frames() const { return channels > 0 ? (int) samples.size() / channels : 0; }

    /** The frame of the loudest sample of channel c. */
    int peakFrame (int c) const
    {
        int best = 0;

        for (int i = 0; i < frames(); ++i)
            if (std::abs (samples[(size_t) (i * channels + c)]) > std::abs (samples[(size_t) (best * channels + c)]))
                best = i;

        return best;
    }
};

Decoded decodeWithFfmpeg (const juce::File& file, int channels, const juce::File& scratch)
{
    Decoded decoded;
    decoded.channels = channels;
    EXPECT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -i " + quoted (file) + " -f f32le -c:a pcm_f32le " + quoted (scratch)), 0);
    juce::MemoryBlock bytes;
    scratch.loadFileAsData (bytes);
    decoded.samples.resize (bytes.getSize() / sizeof (float));
    std::memcpy (decoded.samples.data(), bytes.getData(), decoded.samples.size() * sizeof (float));
    return decoded;
}
} // namespace

//==============================================================================
// Each format FFmpeg reads comes out of the ride as long as ffmpeg decodes it, with its
// rate and channels, and the impulse in it where ffmpeg's decode has it.
TEST (RenderFormats, ReadsWhatFfmpegReads)
{
    struct Case
    {
        const char* name;
        const char* encode; // ffmpeg's output options
        int channels;
        double sampleRate;
    };

    const Case cases[] = {
        { "in.mp3", "-c:a libmp3lame -b:a 128k", 2, 44100.0 },
        { "in.m4a", "-c:a aac -b:a 128k", 2, 48000.0 },
        { "in.opus", "-c:a libopus -b:a 64k", 1, 48000.0 },
        { "in.ogg", "-c:a libvorbis -q:a 4", 2, 44100.0 },
        { "in.mkv", "-c:a aac -b:a 96k", 1, 32000.0 }, // the audio track of a video file, below
        { "in.caf", "-c:a pcm_s16be", 2, 22050.0 },    // a lossless format the framework does not read
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder;
        const int length = (int) c.sampleRate * 2;
        const int impulseAt = (int) (c.sampleRate * 0.6);
        writeImpulse (folder["source.wav"], c.channels, c.sampleRate, length, impulseAt);

        const juce::String video = juce::String (c.name).endsWith (".mkv") ? "-f lavfi -i testsrc=d=2:s=160x120:r=10 -c:v mpeg4 " : "";
        ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -i " + quoted (folder["source.wav"]) + " " + video + c.encode + " " + quoted (folder[c.name])), 0);

        const auto result = run ({ folder[c.name].getFullPathName(), "-o", folder["ridden.wav"].getFullPathName(), "--bits", "32f", "--quiet" });
        ASSERT_EQ (result.status, 0) << result.err;

        const auto reference = decodeWithFfmpeg (folder[c.name], c.channels, folder["reference.raw"]);
        const auto ridden = decodeWithFfmpeg (folder["ridden.wav"], c.channels, folder["ridden.raw"]);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> header (wav.createReaderFor (new juce::FileInputStream (folder["ridden.wav"]), true));
        ASSERT_NE (header, nullptr);
        EXPECT_EQ ((int) header->numChannels, c.channels);
        EXPECT_EQ (header->sampleRate, c.sampleRate);

        ASSERT_GT (reference.frames(), 0);
        EXPECT_EQ (ridden.frames(), reference.frames());

        for (int ch = 0; ch < c.channels; ++ch)
        {
            EXPECT_EQ (ridden.peakFrame (ch), reference.peakFrame (ch));

            // Matroska keeps no AAC encoder delay, so its decode starts 1024 frames late.
            if (video.isEmpty())
            {
                EXPECT_NEAR (reference.peakFrame (ch), impulseAt, 2) << "the decoder's own alignment";
            }
        }

        // With a loudness target the file's length is found by the measuring pass instead
        // of when it is opened: the written pass must still give the same ride, every frame
        // in place, only scaled by the one static gain.
        const auto loud = run ({ folder[c.name].getFullPathName(), "-o", folder["loud.wav"].getFullPathName(), "--bits", "32f", "--quiet", "--loudness", "-50" });
        ASSERT_EQ (loud.status, 0) << loud.err;
        const auto louder = decodeWithFfmpeg (folder["loud.wav"], c.channels, folder["loud.raw"]);
        ASSERT_EQ (louder.frames(), reference.frames());

        double cross = 0.0, power = 0.0, largest = 0.0;

        for (size_t i = 0; i < ridden.samples.size(); ++i)
        {
            cross += (double) louder.samples[i] * ridden.samples[i];
            power += (double) ridden.samples[i] * ridden.samples[i];
            largest = std::max (largest, (double) std::abs (louder.samples[i]));
        }

        ASSERT_GT (power, 0.0);
        const double gain = cross / power;
        EXPECT_LT (20.0 * std::log10 (gain), -3.0) << "the target moved the level";
        double worst = 0.0;

        for (size_t i = 0; i < ridden.samples.size(); ++i)
            worst = std::max (worst, std::abs (louder.samples[i] - gain * ridden.samples[i]));

        EXPECT_LT (worst, 1.0e-5 * largest) << "the same samples at one gain";
    }
}

namespace
{
/** The bytes of a file spoiled as a copy that stopped, a lying header or a bad disk spoils them. */
using Spoil = void (*) (juce::MemoryBlock&);

template <int percent>
void cutAt (juce::MemoryBlock& bytes)
{
    bytes.setSize (bytes.getSize() * percent / 100);
}

void noiseInTheMiddle (juce::MemoryBlock& bytes)
{
    juce::Random random (9);
    auto* data = static_cast<unsigned char*> (bytes.getData());

    for (size_t i = bytes.getSize() / 3; i < bytes.getSize() / 3 + 2000; ++i)
        data[i] = (unsigned char) random.nextInt (256);
}

/** The offset of a RIFF chunk's size field, or 0. */
size_t wavChunkSizeAt (const juce::MemoryBlock& bytes, const char* id)
{
    const auto* data = static_cast<const char*> (bytes.getData());

    for (size_t at = 12; at + 8 <= bytes.getSize(); at += 8 + (size_t) juce::ByteOrder::littleEndianInt (data + at + 4))
        if (std::memcmp (data + at, id, 4) == 0)
            return at + 4;

    return 0;
}

void claimTwiceTheData (juce::MemoryBlock& bytes)
{
    auto* size = static_cast<char*> (bytes.getData()) + wavChunkSizeAt (bytes, "data");
    const auto doubled = juce::ByteOrder::swapIfBigEndian (juce::ByteOrder::littleEndianInt (size) * 2);
    std::memcpy (size, &doubled, 4);
}

void tagIntegersAsFloat (juce::MemoryBlock& bytes)
{
    static_cast<char*> (bytes.getData())[wavChunkSizeAt (bytes, "fmt ") + 4] = 3; // WAVE_FORMAT_IEEE_FLOAT
}

/** STREAMINFO's total-samples field (its low 32 bits, after "fLaC" and the block
    header) at 2^32 - 1: a day of audio the file does not hold. */
void damageFlacTotalSamples (juce::MemoryBlock& bytes)
{
    for (size_t i = 8 + 14; i < 8 + 18; ++i)
        static_cast<unsigned char*> (bytes.getData())[i] = 0xff;
}
} // namespace

// A damaged, cut-short or lying input is refused with one line and nothing is written,
// the same from a file as from a pipe: never ridden into a padded, shorter or gapped
// output, nor one out of proportion to the input. With a loudness target a file is
// checked by the measuring pass, which must refuse it the same way.
TEST (RenderFormats, RefusesDamagedAndTruncatedInputs)
{
    TempFolder folder;
    writeImpulse (folder["source.wav"], 2, 44100.0, 44100 * 6, 1000);

    struct Case
    {
        const char* name;
        const char* encode;
        Spoil spoil;
        const char* errorPart;
    };

    const Case cases[] = {
        { "cut.mp3", "-c:a libmp3lame", cutAt<50>, ": truncated" },
        { "late-cut.mp3", "-c:a libmp3lame", cutAt<90>, ": truncated" },
        { "cut.ogg", "-c:a libvorbis", cutAt<50>, ": truncated" },
        { "cut.opus", "-c:a libopus", cutAt<50>, ": truncated" },
        { "cut.m4a", "-c:a aac", cutAt<50>, ": not a readable audio file" },
        { "cut-alac.m4a", "-c:a alac", cutAt<50>, ": not a readable audio file" },
        { "cut.wav", "-c:a pcm_s24le", cutAt<50>, ": truncated" },
        { "early-cut.wav", "-c:a pcm_s24le", cutAt<7>, ": truncated" },
        { "late-cut.wav", "-c:a pcm_s24le", cutAt<99>, ": truncated" },
        { "cut.aiff", "-c:a pcm_s16be", cutAt<50>, ": truncated" },
        { "late-cut.aiff", "-c:a pcm_s16be", cutAt<93>, ": truncated" },
        { "cut.flac", "-c:a flac", cutAt<50>, ": truncated" },
        { "late-cut.flac", "-c:a flac", cutAt<95>, ": truncated" },
        { "broken.mp3", "-c:a libmp3lame", noiseInTheMiddle, ": damaged at " },
        { "broken.ogg", "-c:a libvorbis", noiseInTheMiddle, ": damaged at " },
        { "broken.opus", "-c:a libopus", noiseInTheMiddle, ": damaged at " },
        { "broken.m4a", "-c:a aac", noiseInTheMiddle, ": damaged at " },
        { "broken.flac", "-c:a flac", noiseInTheMiddle, ": damaged at " },
        { "twice.wav", "-c:a pcm_s16le", claimTwiceTheData, ": truncated: it holds 6.00 s of the 12.00 s its header states" },
        { "float-tag.wav", "-c:a pcm_s16le", tagIntegersAsFloat, ": its header says 16-bit float samples" },
        { "a-day.flac", "-c:a flac", damageFlacTotalSamples, ": truncated" },
    };

    for (const auto& c : cases)
    {
        const auto file = folder[c.name];
        ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -i " + quoted (folder["source.wav"]) + " " + c.encode + " " + quoted (file)), 0);
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        c.spoil (bytes);
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    const auto before = folder.names();

    const std::vector<std::vector<juce::String>> runs = {
        { "-o", folder["out.wav"].getFullPathName() },
        { "--loudness", "-16", "-o", folder["out.mp3"].getFullPathName() },
        { "--learn", "--loudness", "-16", "-o", folder["out.wav"].getFullPathName() },
    };

    auto expectRefused = [&] (int status, const juce::String& err, const juce::String& expectedStart)
    {
        EXPECT_EQ (status, 1);
        EXPECT_TRUE (err.startsWith (expectedStart)) << "stderr was: " << err;
        EXPECT_EQ (juce::StringArray::fromLines (err.trimEnd()).size(), 1) << "stderr was: " << err;
        EXPECT_EQ (folder.names(), before) << "a refused input leaves nothing behind";
    };

    for (const auto& c : cases)
    {
        for (const auto& options : runs)
        {
            SCOPED_TRACE (juce::String (c.name) + " " + juce::StringArray (options.data(), (int) options.size()).joinIntoString (" "));
            std::vector<juce::String> arguments { folder[c.name].getFullPathName() };
            arguments.insert (arguments.end(), options.begin(), options.end());
            const auto result = run (arguments);
            expectRefused (result.status, result.err, "tovel-render: " + folder[c.name].getFullPathName() + c.errorPart);
        }

        SCOPED_TRACE (juce::String (c.name) + " from a pipe");
        const auto command = "cat " + quoted (folder[c.name]) + " | " + quoted (juce::File (TOVEL_RENDER_BINARY)) + " --quiet - -o " + quoted (folder["out.wav"]) + " 2>&1";
        std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (command.toRawUTF8(), "r"), pclose);
        ASSERT_NE (pipe, nullptr);
        std::string err;
        char buffer[4096];

        for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), pipe.get())) > 0;)
            err.append (buffer, n);

        const int status = pclose (pipe.release());
        expectRefused (WIFEXITED (status) ? WEXITSTATUS (status) : -1, err, juce::String ("tovel-render: standard input") + c.errorPart);
    }
}

//==============================================================================
namespace
{
/** Standard input taken from a command's output for the life of this object. */
struct StandardInputFrom
{
    explicit StandardInputFrom (const juce::String& command)
        : pipe (::popen (command.toRawUTF8(), "r")), saved (::dup (0))
    {
        if (pipe != nullptr)
            ::dup2 (::fileno (pipe), 0);
    }

    ~StandardInputFrom()
    {
        ::dup2 (saved, 0);
        ::close (saved);

        if (pipe != nullptr)
            ::pclose (pipe);
    }

    FILE* pipe;
    int saved;
};

/** Feeds bytes to a command's standard input: its exit status. */
int feedCommand (const juce::String& command, const std::string& bytes)
{
    FILE* pipe = ::popen (command.toRawUTF8(), "w");

    if (pipe == nullptr)
        return -1;

    std::fwrite (bytes.data(), 1, bytes.size(), pipe);
    return ::pclose (pipe);
}
} // namespace

// ffmpeg | tovel-render - -o - | ffmpeg: the audio passes through whole and aligned, in
// the type --format names (WAV without it), and the report goes to standard error.
TEST (RenderFormats, RidesFromStandardInputToStandardOutput)
{
    struct Case
    {
        const char* name;
        const char* upstreamFormat; // what ffmpeg writes into the pipe
        std::vector<juce::String> options;
        const char* magic; // the first bytes on standard output
    };

    const Case cases[] = {
        { "WAV in, WAV out", "-f wav", {}, "RIFF" },
        { "MP3 in, WAV out, JSON report", "-f mp3 -c:a libmp3lame", { "--json" }, "RIFF" },
        { "FLAC in, FLAC out", "-f flac", { "--format", "flac" }, "fLaC" },
    };

    TempFolder folder;
    const int length = 44100 * 3, impulseAt = 50000;
    writeImpulse (folder["source.wav"], 2, 44100.0, length, impulseAt);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RunResult result;

        {
            StandardInputFrom input ("ffmpeg -nostdin -loglevel error -i " + quoted (folder["source.wav"]) + " " + c.upstreamFormat + " -");
            auto arguments = c.options;
            arguments.insert (arguments.begin(), { "-", "-o", "-", "--bits", "24" });
            result = run (arguments);
        }

        ASSERT_EQ (result.status, 0) << result.err;
        ASSERT_GT (result.out.size(), 4u);
        EXPECT_EQ (result.out.substr (0, 4), c.magic);
        EXPECT_EQ (result.out.find ("LUFS"), std::string::npos) << "no report in the audio";

        if (c.options.size() == 1)
        {
            EXPECT_TRUE ((bool) juce::JSON::parse (juce::String (result.err.substr (result.err.find ('{')))).getProperty ("files", {})[0].getProperty ("ok", false));
        }

        ASSERT_EQ (feedCommand ("ffmpeg -loglevel error -y -i - -c:a pcm_f32le " + quoted (folder["piped.wav"]), result.out), 0);
        const auto piped = decodeWithFfmpeg (folder["piped.wav"], 2, folder["piped.raw"]);

        // The reference is what ffmpeg decodes from the very bytes it wrote into the pipe.
        ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -i " + quoted (folder["source.wav"]) + " " + c.upstreamFormat + " - | cat > " + quoted (folder["upstream"])), 0);
        const auto reference = decodeWithFfmpeg (folder["upstream"], 2, folder["reference.raw"]);
        EXPECT_EQ (piped.frames(), reference.frames());
        EXPECT_EQ (piped.peakFrame (0), reference.peakFrame (0));
        EXPECT_EQ (piped.peakFrame (1), reference.peakFrame (1));
    }

    const auto leftOver = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .findChildFiles (juce::File::findFiles, false, "tovel-render-std*-" + juce::String (::getpid()) + "-*");
    EXPECT_TRUE (leftOver.isEmpty()) << "the copies of standard input and output are removed";
}

//==============================================================================
namespace
{
/** The tags ffprobe finds in a file, container and streams together, as "key=value" lines. */
juce::String probeTags (const juce::File& file, const juce::File& scratch)
{
    shell ("ffprobe -v error -show_entries format_tags:stream_tags -of default=noprint_wrappers=1 " + quoted (file) + " > " + quoted (scratch));
    return scratch.loadFileAsString();
}
} // namespace

// Every encoded type round trip: an impulse comes back where it was (at the encoder's
// rate where it needs another), the length is the input's as the muxer records it, and
// the tags of a tagged input are in the output. The report says what was encoded how.
TEST (RenderFormats, WritesEveryEncodedType)
{
    struct Case
    {
        const char* output;
        const char* input; // made by ffmpeg from the impulse; a WAV is the impulse itself
        int channels;
        double inputRate;
        double outputRate; // as ffmpeg decodes the output
        int lengthSlack;   // frames the decode may run past the end (AAC's padding in MP4)
        const char* encodingPart;
    };

    const Case cases[] = {
        { "out.mp3", "in.wav", 2, 44100.0, 44100.0, 0, "MP3 (LAME) at 192 kb/s" },
        { "out.mp3", "in.mp3", 1, 48000.0, 48000.0, 0, "at 96 kb/s, re-encoded from lossy mp3" },
        { "out.m4a", "in.wav", 2, 48000.0, 48000.0, 1024, "AAC in MP4 at 192 kb/s" },
        { "out.opus", "in.wav", 2, 44100.0, 48000.0, 0, "resampled from 44100 to 48000 Hz" },
        { "out.opus", "in.wav", 1, 16000.0, 48000.0, 0, "Opus in Ogg at 96 kb/s" }, // encoded at 16 kHz, decoded at 48
        { "out.ogg", "in.m4a", 2, 44100.0, 44100.0, 0, "re-encoded from lossy aac" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " -> " + c.output + ", " + juce::String (c.channels) + " ch at " + juce::String (c.inputRate));
        TempFolder folder;
        const int length = (int) c.inputRate * 2, impulseAt = (int) (c.inputRate * 0.75);
        writeImpulse (folder["source.wav"], c.channels, c.inputRate, length, impulseAt);
        const auto input = folder[c.input];

        if (input.hasFileExtension ("wav"))
            ASSERT_TRUE (folder["source.wav"].copyFileTo (input));
        else
            ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -i " + quoted (folder["source.wav"]) + " -b:a 96k -metadata title=Episode -metadata artist=Host -metadata album=Show "
                              + quoted (input)),
                       0);

        const auto result = run ({ input.getFullPathName(), "-o", folder[c.output].getFullPathName(), "--json" });
        ASSERT_EQ (result.status, 0) << result.err;
        const auto report = juce::JSON::parse (juce::String (result.out)).getProperty ("files", {})[0];
        EXPECT_TRUE (report.getProperty ("output_encoding", {}).toString().contains (c.encodingPart)) << result.out;

        // The reference is the input as ffmpeg decodes it, at the output's rate.
        const auto reference = decodeWithFfmpeg (input, c.channels, folder["reference.raw"]);
        const auto ridden = decodeWithFfmpeg (folder[c.output], c.channels, folder["ridden.raw"]);
        const double ratio = c.outputRate / c.inputRate;
        const int expectedLength = (int) std::llround (reference.frames() * ratio);

        EXPECT_GE (ridden.frames(), expectedLength);
        EXPECT_LE (ridden.frames(), expectedLength + c.lengthSlack);

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR (ridden.peakFrame (ch), reference.peakFrame (ch) * ratio, 2.0) << "channel " << ch;

        if (! input.hasFileExtension ("wav"))
        {
            const auto tags = probeTags (folder[c.output], folder["tags.txt"]).toLowerCase();

            for (const char* tag : { "title=episode", "artist=host", "album=show" })
                EXPECT_TRUE (tags.contains (tag)) << tag << " in " << tags;
        }
    }
}

//==============================================================================
// A run killed with SIGKILL leaves its temporary output; the next run into the folder
// removes it, and only files of that exact name whose process is gone.
TEST (RenderFormats, RemovesWhatKilledRunsLeft)
{
    TempFolder folder;
    writeImpulse (folder["take.wav"], 1, 48000.0, 48000, 100);

    // A process that surely ran and is gone: a child that has exited and been reaped.
    const auto child = ::fork();

    if (child == 0)
        ::_exit (0);

    ASSERT_GT (child, 0);
    int status = 0;
    ::waitpid (child, &status, 0);
    const juce::String gone (child), alive (::getpid());

    struct Case
    {
        juce::String name;
        bool removed;
    };

    const Case cases[] = {
        { ".take.ridden.wav.partial-" + gone + "-1f2e3d4c5b6a7988", true },
        { ".other.mp3.partial-" + gone + "-ab", true },
        { ".take.ridden.wav.partial-" + alive + "-1f2e3d4c5b6a7988", false }, // still being written
        { ".take.ridden.wav.partial-" + gone + "-notahex", false },
        { "take.ridden.wav.partial-" + gone + "-ab", false }, // not hidden: not ours
        { ".partial-" + gone + "-ab", false },
        { ".take.wav.partial-" + gone, false },
    };

    for (const auto& c : cases)
        folder[c.name].replaceWithText ("left over");

    // A link of such a name is never followed or removed.
    const auto target = folder["keep.txt"];
    target.replaceWithText ("keep");
    ASSERT_TRUE (target.createSymbolicLink (folder[".link.wav.partial-" + gone + "-ab"], false));

    const auto result = run ({ folder["take.wav"].getFullPathName(), "--quiet" });
    ASSERT_EQ (result.status, 0) << result.err;

    for (const auto& c : cases)
        EXPECT_NE (folder[c.name].existsAsFile(), c.removed) << c.name;

    EXPECT_TRUE (folder[".link.wav.partial-" + gone + "-ab"].isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "keep");
}

/** The description field of a WAV file's bext chunk, or empty when it has none. */
juce::String bextDescriptionOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* data = static_cast<const char*> (bytes.getData());

    for (size_t at = 12; at + 8 <= bytes.getSize(); at += 8 + (size_t) juce::ByteOrder::littleEndianInt (data + at + 4))
        if (std::memcmp (data + at, "bext", 4) == 0 && at + 8 + 256 <= bytes.getSize())
            return juce::String::fromUTF8 (data + at + 8, (int) strnlen (data + at + 8, 256));

    return {};
}

// What a tagged input holds comes through where the output's container holds it, read
// back by ffprobe: a Broadcast WAV's bext (its timecode above all) and LIST tags, FLAC's
// and Ogg's comments and pictures, ID3 and MP4 tags, chapters, the cover byte for byte.
TEST (RenderFormats, KeepsTheMetadataTheOutputHolds)
{
    TempFolder folder;
    writeImpulse (folder["source.wav"], 2, 44100.0, 44100 * 3, 500);
    ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=s=64x64:d=1 -frames:v 1 " + quoted (folder["cover.png"])), 0);
    folder["chapters.txt"].replaceWithText (";FFMETADATA1\ntitle=Episode\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Intro\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Talk\n");
    const auto ffmpeg = "ffmpeg -nostdin -loglevel error -y -i " + quoted (folder["source.wav"]) + " ";
    const auto withCoverAndChapters = "-i " + quoted (folder["cover.png"]) + " -i " + quoted (folder["chapters.txt"])
                                      + " -map 0 -map 1 -map_metadata 2 -map_chapters 2 -c:v copy -disposition:v attached_pic ";
    const auto songTags = juce::String ("-metadata title=Song -metadata artist=Singer ");

    const std::pair<const char*, juce::String> inputs[] = {
        { "in.mp3", ffmpeg + withCoverAndChapters + quoted (folder["in.mp3"]) },
        { "in.m4a", ffmpeg + withCoverAndChapters + quoted (folder["in.m4a"]) },
        { "bwf.wav", ffmpeg + "-c:a pcm_s24le -write_bext 1 -metadata time_reference=172800000 -metadata originator=Studio -metadata \"description=Take 3\" "
                              "-metadata coding_history=A=PCM,F=44100,W=24,M=stereo "
                         + songTags + quoted (folder["bwf.wav"]) },
        { "in.flac", ffmpeg + songTags + quoted (folder["in.flac"]) + " && metaflac --set-tag=ALBUM=Record --import-picture-from=" + quoted (folder["cover.png"]) + " "
                         + quoted (folder["in.flac"]) },
        { "in.ogg", ffmpeg + "-c:a libvorbis " + songTags + quoted (folder["in.ogg"]) },
    };

    for (const auto& [name, command] : inputs)
        ASSERT_EQ (shell (command), 0) << name;

    struct Case
    {
        const char* input;
        const char* output;
        std::vector<const char*> tags; // as ffprobe shows them, any case
        bool picture;
        bool chapters;
    };

    const Case cases[] = {
        { "in.mp3", "out.mp3", { "title=Episode" }, true, true },
        { "in.mp3", "out.m4a", { "title=Episode" }, true, true },
        { "in.m4a", "out.mp3", { "title=Episode" }, true, true },
        { "in.m4a", "out.m4a", { "title=Episode" }, true, true },
        { "bwf.wav", "out.wav", { "time_reference=172800000", "encoded_by=Studio", "comment=Take 3", "coding_history=A=PCM,F=44100,W=24,M=stereo", "title=Song", "artist=Singer" }, false, false },
        { "bwf.wav", "out.flac", { "title=Song", "artist=Singer" }, false, false },
        { "in.flac", "out.flac", { "title=Song", "artist=Singer", "album=Record" }, true, false },
        { "in.flac", "out.ogg", { "title=Song", "artist=Singer", "album=Record" }, true, false },
        { "in.flac", "out.opus", { "title=Song", "artist=Singer", "album=Record" }, true, false },
        { "in.flac", "out.mp3", { "title=Song", "artist=Singer", "album=Record" }, true, false },
        { "in.flac", "out.m4a", { "title=Song", "artist=Singer", "album=Record" }, true, false },
        { "in.flac", "out.wav", { "title=Song", "artist=Singer" }, false, false },
        { "in.ogg", "out.ogg", { "title=Song", "artist=Singer" }, false, false },
        { "in.ogg", "out.mp3", { "title=Song", "artist=Singer" }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " -> " + c.output);
        folder[c.output].deleteFile();
        folder["picture.png"].deleteFile();
        const auto result = run ({ folder[c.input].getFullPathName(), "-o", folder[c.output].getFullPathName(), "--quiet" });
        ASSERT_EQ (result.status, 0) << result.err;

        const auto tags = probeTags (folder[c.output], folder["tags.txt"]).toLowerCase();

        for (const auto* tag : c.tags)
            EXPECT_TRUE (tags.contains ("tag:" + juce::String (tag).toLowerCase())) << tag << " in\n"
                                                                                    << tags;

        if (c.picture)
        {
            EXPECT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -i " + quoted (folder[c.output]) + " -map 0:v -c copy -f image2 " + quoted (folder["picture.png"])), 0);
            EXPECT_TRUE (folder["picture.png"].hasIdenticalContentTo (folder["cover.png"]));
        }

        if (c.chapters)
        {
            shell ("ffprobe -v error -show_chapters -of compact " + quoted (folder[c.output]) + " > " + quoted (folder["chapters.out"]));
            const auto chapters = folder["chapters.out"].loadFileAsString();
            EXPECT_TRUE (chapters.contains ("start_time=0.000000") && chapters.contains ("tag:title=Intro")) << chapters;
            EXPECT_TRUE (chapters.contains ("start_time=1.500000") && chapters.contains ("tag:title=Talk")) << chapters;
        }

        if (juce::String (c.input) == "bwf.wav" && juce::String (c.output) == "out.wav")
        {
            EXPECT_EQ (bextDescriptionOf (folder[c.output]), "Take 3") << "the description stays in the bext chunk";
        }
    }
}
