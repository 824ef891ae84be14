/*
 * Spreads the jobs over worker threads while the calling thread polls every 50 ms and does the
 * writing. A worker stores its report first and queues the index after, so the queue's mutex makes
 * the report visible to the caller, which touches a report only once it has taken that index.
 * Progress of files still running travels separately, through the atomics in FileProgress that the
 * bar samples.
 */
#include "RideBatch.h"

#include "report/ProgressBar.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
/** The finished files the workers queue for the display, so that only one thread writes. */
class FinishedQueue final
{
public:
    void push (int index)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        finished.push_back (index);
    }

    std::deque<int> take()
    {
        std::deque<int> taken;
        const std::lock_guard<std::mutex> lock (mutex);
        // Swapping under the lock empties the queue in one step, so workers are not held up while
        // the caller prints.
        taken.swap (finished);
        return taken;
    }

private:
    std::mutex mutex;
    std::deque<int> finished;
};

/** The bar for the files' progress, or false when no length is known yet (a stream's is
    known only at its end). */
bool drawBar (const std::vector<FileProgress>& progress, std::vector<FileStanding>& standings, std::ostream& err)
{
    bool anyLengthKnown = false;

    for (size_t i = 0; i < progress.size(); ++i)
    {
        standings[i].done = progress[i].done.load();
        standings[i].total = progress[i].total.load();
        anyLengthKnown = anyLengthKnown || standings[i].total > 0;
    }

    if (anyLengthKnown)
        err << progressBar (standings) << std::flush;

    return anyLengthKnown;
}
} // namespace

void rideBatch (const std::vector<FileJob>& jobs, const std::vector<bool>& refused, std::vector<FileReport>& reports, int workerCount,
                BatchDisplay display, const std::function<void (FileReport&)>& named, std::ostream& err)
{
    const int count = (int) jobs.size();
    // Workers hold references into this vector, so its size must stay fixed until they are joined.
    std::vector<FileProgress> progress ((size_t) count);
    std::atomic<int> next { 0 };
    const std::atomic<bool> cancel { false };
    FinishedQueue finished;

    auto work = [&]
    {
        // Each index goes to exactly one worker. With 3 jobs and 2 workers the counter hands out
        // 0, 1, 2, and then 3 and 4, which end the two loops.
        for (int i = next++; i < count; i = next++)
        {
            if (! refused[(size_t) i])
                reports[(size_t) i] = renderFile (jobs[(size_t) i], progress[(size_t) i], cancel);

            // Refused jobs are queued too, since the caller waits until it has counted every
            // index.
            finished.push (i);
        }
    };

    std::vector<std::thread> workers;

    for (int w = 0; w < workerCount; ++w)
        workers.emplace_back (work);

    int finishedCount = 0;
    bool barShown = false;
    std::vector<FileStanding> standings ((size_t) count);

    while (finishedCount < count)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        for (int i : finished.take())
        {
            ++finishedCount;
            standings[(size_t) i].finished = true;
            auto& report = reports[(size_t) i];
            named (report);

            if (barShown)
            {
                err << "\r\033[K";
                barShown = false;
            }

            if (! report.ok)
                err << "tovel-render: " << report.error << "\n";
            else if (display.lines)
                err << "tovel-render: [" << finishedCount << "/" << count << "] " << report.input.getFileName() << " -> "
                    << report.output.getFullPathName() << "\n";
        }

        // An earlier bar still stands on the line when nothing new was drawn, hence the "or" with
        // the old value.
        if (display.bar && finishedCount < count)
            barShown = drawBar (progress, standings, err) || barShown;
    }

    for (auto& worker : workers)
        worker.join();

    if (barShown)
        err << "\r\033[K";
}
