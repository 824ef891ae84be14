// tovel-render in shell pipes, run as its own process between real ffmpeg processes: the
// audio streams through while it is ridden, and comes out as the file path writes it.

#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using rendertest::quoted;
using rendertest::shell;
using rendertest::TempFolder;

const juce::String renderBinary = TOVEL_RENDER_BINARY;

/** Speech-like noise with pauses and an impulse, made by ffmpeg into file (the encoder
    and container its options name). */
void makeInput (const juce::File& file, const juce::String& options, double seconds, int channels = 2, int rate = 48000)
{
    const auto source = "anoisesrc=c=pink:a=0.2:d=" + juce::String (seconds) + ":r=" + juce::String (rate)
                        + ",volume='if(lt(mod(t,4),3),1,0.02)':eval=frame,aeval='val(0)+if(eq(n,30000),0.8,0)'";
    ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + source + "\" -ac " + juce::String (channels) + " " + options + " " + quoted (file)), 0)
        << file.getFileName();
}

/** The offset and size of a WAV file's data chunk, or -1 when there is none. */
std::pair<size_t, juce::uint32> dataChunkOf (const juce::MemoryBlock& wav)
{
    const auto* bytes = static_cast<const char*> (wav.getData());

    for (size_t at = 12; at + 8 <= wav.getSize();)
    {
        const auto size = juce::ByteOrder::littleEndianInt (bytes + at + 4);

        if (std::memcmp (bytes + at, "data", 4) == 0)
            return { at + 8, size };

        at += 8 + (size_t) size + (size & 1);
    }

    return { (size_t) -1, 0 };
}

/** A streamed WAV with the sizes a file of its length has in place of the pipe's unknown
    ones, and the pad byte a file of odd data length ends with. */
juce::MemoryBlock asFile (juce::MemoryBlock streamed)
{
    const auto [dataAt, ignored] = dataChunkOf (streamed);
    const auto dataBytes = (juce::uint32) (streamed.getSize() - dataAt);

    if ((dataBytes & 1) != 0)
        streamed.append ("", 1);

    auto* bytes = static_cast<char*> (streamed.getData());
    const auto riff = (juce::uint32) streamed.getSize() - 8;

    for (int i = 0; i < 4; ++i)
    {
        bytes[4 + i] = (char) (riff >> (8 * i));
        bytes[dataAt - 4 + (size_t) i] = (char) (dataBytes >> (8 * i));
    }

    return streamed;
}

/** A WAV file without its fact chunk, the frame count a file of float or extensible
    samples states and a stream of unknown length cannot. */
juce::MemoryBlock withoutFact (juce::MemoryBlock file)
{
    const auto* bytes = static_cast<const char*> (file.getData());

    for (size_t at = 12; at + 8 <= file.getSize();)
    {
        const auto size = juce::ByteOrder::littleEndianInt (bytes + at + 4);
        const auto length = 8 + (size_t) size + (size & 1);

        if (std::memcmp (bytes + at, "fact", 4) == 0)
        {
            file.removeSection (at, length);
            const auto riff = (juce::uint32) file.getSize() - 8;

            for (int i = 0; i < 4; ++i)
                static_cast<char*> (file.getData())[4 + i] = (char) (riff >> (8 * i));

            return file;
        }

        at += length;
    }

    return file;
}

/** tovel-render started with its standard input and output on pipes held here, and its
    temporary folder (TMPDIR) set. */
struct RenderProcess
{
    RenderProcess (const juce::StringArray& arguments, const juce::File& temporaryFolder, const juce::File& errorFile)
    {
        int in[2], out[2];

        if (::pipe (in) != 0 || ::pipe (out) != 0)
            return;

        pid = ::fork();

        if (pid == 0)
        {
            ::dup2 (in[0], 0);
            ::dup2 (out[1], 1);
            const int err = ::open (errorFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2 (err, 2);

            for (int fd : { in[0], in[1], out[0], out[1], err })
                ::close (fd);

            ::setenv ("TMPDIR", temporaryFolder.getFullPathName().toRawUTF8(), 1);
            std::vector<std::string> words { renderBinary.toStdString() };

            for (const auto& a : arguments)
                words.push_back (a.toStdString());

            std::vector<char*> argv;

            for (auto& w : words)
                argv.push_back (w.data());

            argv.push_back (nullptr);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        ::close (in[0]);
        ::close (out[1]);
        input = in[1];
        output = out[0];
    }

    ~RenderProcess()
    {
        closeInput();

        if (output >= 0)
            ::close (output);

        if (pid > 0 && status < 0)
        {
            ::kill (pid, SIGKILL);
            wait();
        }
    }

    void closeInput()
    {
        if (input >= 0)
            ::close (input);

        input = -1;
    }

    /** Writes all of bytes to its standard input: false when it stopped taking them. */
    bool feed (const char* bytes, size_t count)
    {
        while (count > 0)
        {
            const auto written = ::write (input, bytes, count);

            if (written <= 0)
                return false;

            bytes += written;
            count -= (size_t) written;
        }

        return true;
    }

    /** Reads what its standard output has until at least wanted bytes are held, the output
        ends or the time is up. */
    void readUntil (size_t wanted, std::chrono::seconds timeLimit)
    {
        const auto end = std::chrono::steady_clock::now() + timeLimit;
        std::vector<char> piece (1 << 16);

        while (received.size() < wanted && std::chrono::steady_clock::now() < end)
        {
            pollfd ready { output, POLLIN, 0 };

            if (::poll (&ready, 1, 100) <= 0)
                continue;

            const auto count = ::read (output, piece.data(), piece.size());

            if (count <= 0)
                return;

            received.append (piece.data(), (size_t) count);
        }
    }

    int wait()
    {
        int raw = 0;
        ::waitpid (pid, &raw, 0);
        status = WIFEXITED (raw) ? WEXITSTATUS (raw) : 128 + WTERMSIG (raw);
        return status;
    }

    pid_t pid = -1;
    int input = -1, output = -1, status = -1;
    std::string received;
};

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** The frames ffmpeg decodes from a file, at its own rate. */
juce::int64 framesDecodedFrom (const juce::File& file, int channels, const juce::File& scratch)
{
    EXPECT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -i " + quoted (file) + " -f f32le -c:a pcm_f32le " + quoted (scratch)), 0);
    return scratch.getSize() / (juce::int64) (sizeof (float) * (size_t) channels);
}
} // namespace

// cat FILE | tovel-render - -o - gives the very bytes tovel-render FILE -o OUT.wav writes,
// but for the two sizes a pipe cannot know (0xFFFFFFFF there, as ffmpeg leaves them) and a
// file's pad byte: streamed, or from the copy of standard input where a stream cannot serve
// (two passes for --loudness and --learn, MP3's gapless header, MP4's index at the end).
TEST (RenderStreams, APipeGivesTheFileOutput)
{
    struct Case
    {
        const char* name;
        const char* encode;
        int channels;
        std::vector<juce::String> options;
    };

    const Case cases[] = {
        { "in16.wav", "-c:a pcm_s16le", 2, {} },
        { "odd24.wav", "-c:a pcm_s24le -ar 44100 -t 1.00002", 1, {} }, // an odd data length
        { "inf.wav", "-c:a pcm_f32le", 2, { "--bits", "16" } },
        { "in.flac", "-c:a flac -sample_fmt s32", 2, {} },
        { "in.aiff", "-c:a pcm_s16be", 1, {} },
        { "in.opus", "-c:a libopus -b:a 64k", 2, { "--csv", "CSV" } },
        { "in.mp3", "-c:a libmp3lame -b:a 128k", 2, {} },
        { "in.m4a", "-c:a aac -b:a 96k", 2, {} },
        { "loud.wav", "-c:a pcm_s16le", 2, { "--loudness", "-16" } },
        { "learn.mp3", "-c:a libmp3lame -b:a 96k", 1, { "--learn", "--bits", "24" } },
    };

    TempFolder folder;
    const auto temporaries = folder["tmp"];
    temporaries.createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeInput (folder[c.name], c.encode, 12.0, c.channels);

        juce::String options;

        for (const auto& o : c.options)
            options << " " << (o == "CSV" ? quoted (folder["ride.csv"]) : o);

        const auto fileCommand = quoted (renderBinary) + " --quiet --force" + options + " " + quoted (folder[c.name]) + " -o " + quoted (folder["file.wav"]);
        const auto pipeCommand = "cat " + quoted (folder[c.name]) + " | TMPDIR=" + quoted (temporaries) + " " + quoted (renderBinary) + " --quiet --force"
                                 + options.replace (quoted (folder["ride.csv"]), quoted (folder["piped.csv"])) + " - -o - > " + quoted (folder["pipe.wav"])
                                 + " 2> " + quoted (folder["pipe.err"]);
        ASSERT_EQ (shell (fileCommand), 0);
        ASSERT_EQ (shell (pipeCommand), 0) << folder["pipe.err"].loadFileAsString();
        EXPECT_EQ (folder["pipe.err"].getSize(), 0) << "quiet: nothing on standard error";

        const auto piped = bytesOf (folder["pipe.wav"]);
        const auto [dataAt, dataSize] = dataChunkOf (piped);
        ASSERT_NE (dataAt, (size_t) -1);
        EXPECT_EQ (dataSize, 0xffffffffu);
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (piped.getData()) + 4), 0xffffffffu);
        EXPECT_TRUE (asFile (piped) == withoutFact (bytesOf (folder["file.wav"]))) << "piped " << piped.getSize() << " bytes, file " << folder["file.wav"].getSize();

        if (folder["ride.csv"].exists())
        {
            EXPECT_EQ (folder["piped.csv"].loadFileAsString(), folder["ride.csv"].loadFileAsString());
        }

        EXPECT_EQ (temporaries.getNumberOfChildFiles (juce::File::findFiles), 0) << "the copy of standard input is removed";
    }
}

// The next program in the pipe hears the ride while the input still arrives: with 40 % of
// a 60-second input written and standard input still open, most of that has come out,
// and no copy of standard input exists. The whole output is then as long as the input.
TEST (RenderStreams, OutputFlowsWhileTheInputStillArrives)
{
    TempFolder folder;
    const auto temporaries = folder["tmp"];
    temporaries.createDirectory();
    makeInput (folder["long.wav"], "-c:a pcm_s16le -f wav", 60.0);
    ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -i " + quoted (folder["long.wav"]) + " -f wav - > " + quoted (folder["stream.wav"])), 0);
    const auto stream = bytesOf (folder["stream.wav"]);
    const auto* bytes = static_cast<const char*> (stream.getData());
    const size_t firstPart = stream.getSize() * 2 / 5;

    // A failing child shows in its status, not as this process killed by a write.
    const auto previousHandler = std::signal (SIGPIPE, SIG_IGN);
    RenderProcess render ({ "-", "-o", "-" }, temporaries, folder["render.err"]);
    ASSERT_GT (render.pid, 0);

    // The input is written while the output is read, so neither pipe fills up: first 40 %,
    // then, once the output has been looked at, the rest.
    std::atomic<bool> goOn { false };
    std::thread writer (
        [&]
        {
            render.feed (bytes, firstPart);

            while (! goOn)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));

            render.feed (bytes + firstPart, stream.getSize() - firstPart);
            render.closeInput();
        });

    render.readUntil (firstPart / 2, std::chrono::seconds (60));
    const bool inputStillOpen = ! goOn;
    const auto receivedWhileOpen = render.received.size();
    const auto copies = temporaries.getNumberOfChildFiles (juce::File::findFiles);
    goOn = true;
    render.readUntil (std::string::npos, std::chrono::seconds (120));
    writer.join();

    EXPECT_TRUE (inputStillOpen);
    EXPECT_GE (receivedWhileOpen, firstPart / 2) << "audio out before standard input is closed";
    EXPECT_EQ (render.received.substr (0, 4), "RIFF");
    EXPECT_EQ (copies, 0) << "standard input is not copied to a file";
    EXPECT_EQ (render.wait(), 0) << folder["render.err"].loadFileAsString();
    std::signal (SIGPIPE, previousHandler);

    folder["ridden.wav"].replaceWithData (render.received.data(), render.received.size());
    EXPECT_EQ (framesDecodedFrom (folder["ridden.wav"], 2, folder["ridden.raw"]), 60 * 48000);
    EXPECT_TRUE (folder["render.err"].loadFileAsString().contains ("LUFS")) << "the report is on standard error";
}

// ffmpeg -i talk.mkv -f wav - | tovel-render - -o - | ffmpeg -i - out.opus, as a user
// types it: the video file's audio comes out as an Opus file of its length.
TEST (RenderStreams, RidesAVideoFilesAudioThroughAShellPipe)
{
    TempFolder folder;
    makeInput (folder["speech.wav"], "-c:a pcm_s16le", 10.0);
    ASSERT_EQ (shell ("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=d=10:s=160x120:r=10 -i " + quoted (folder["speech.wav"])
                      + " -c:v mpeg4 -c:a aac -b:a 128k " + quoted (folder["talk.mkv"])),
               0);

    folder["chain.sh"].replaceWithText ("set -o pipefail\ncd " + quoted (folder.folder) + "\nffmpeg -nostdin -loglevel error -i talk.mkv -f wav - | "
                                            + quoted (renderBinary) + " - -o - 2> render.err | ffmpeg -loglevel error -i - out.opus\n",
                                        false, false, "\n");
    ASSERT_EQ (shell ("bash " + quoted (folder["chain.sh"])), 0) << folder["render.err"].loadFileAsString();

    const auto source = framesDecodedFrom (folder["talk.mkv"], 2, folder["talk.raw"]);
    const auto ridden = framesDecodedFrom (folder["out.opus"], 2, folder["out.raw"]);
    EXPECT_EQ (ridden, source);
    EXPECT_TRUE (folder["render.err"].loadFileAsString().contains ("LUFS"));
}

// A stream found damaged part-way has already given the audio before the damage: the run
// fails with one line naming standard input, and the exit status says so.
TEST (RenderStreams, AStreamDamagedPartWayFails)
{
    TempFolder folder;
    makeInput (folder["in.flac"], "-c:a flac", 20.0);
    auto bytes = bytesOf (folder["in.flac"]);
    juce::Random random (3);

    for (size_t i = bytes.getSize() / 2; i < bytes.getSize() / 2 + 4000; ++i)
        static_cast<unsigned char*> (bytes.getData())[i] = (unsigned char) random.nextInt (256);

    folder["broken.flac"].replaceWithData (bytes.getData(), bytes.getSize());
    const int status = shell ("cat " + quoted (folder["broken.flac"]) + " | " + quoted (renderBinary) + " --quiet - -o - > " + quoted (folder["out.wav"]) + " 2> "
                              + quoted (folder["err.txt"]));
    const auto err = folder["err.txt"].loadFileAsString();

    EXPECT_EQ (WEXITSTATUS (status), 1);
    EXPECT_TRUE (err.startsWith ("tovel-render: standard input: damaged at ")) << err;
    EXPECT_EQ (juce::StringArray::fromLines (err.trimEnd()).size(), 1) << err;
    EXPECT_GT (folder["out.wav"].getSize(), 44) << "what came before the damage was passed on";
}

// The reader of standard output goes away part-way (head -c): tovel-render stops, and the
// copy of standard input it rode from is removed.
TEST (RenderStreams, AClosedOutputLeavesNothingBehind)
{
    TempFolder folder;
    const auto temporaries = folder["tmp"];
    temporaries.createDirectory();
    makeInput (folder["in.wav"], "-c:a pcm_s16le", 30.0);

    const int status = shell ("bash -o pipefail -c \"cat " + quoted (folder["in.wav"]).replace ("\"", "\\\"") + " | TMPDIR=" + quoted (temporaries) + " "
                              + quoted (renderBinary) + " --quiet --loudness -16 - -o - | head -c 1000 > /dev/null\"");

    EXPECT_NE (WEXITSTATUS (status), 0) << "the pipe was cut";
    EXPECT_EQ (temporaries.getNumberOfChildFiles (juce::File::findFiles), 0);
}
