#pragma once

#include "FileRender.h"

#include <functional>
#include <ostream>
#include <vector>

/** How a batch shows itself on standard error while it runs. */
struct BatchDisplay
{
    bool bar = false;   // a progress bar drawn over itself (a terminal)
    bool lines = false; // a line per finished file (anything else)
};

/** Rides the jobs on `workers` threads, each taking the next file; a refused job keeps the
    report it has. Only the calling thread writes to err: an error line per failed file and
    the display. named is called with each finished report before it is shown. */
void rideBatch (const std::vector<FileJob>& jobs, const std::vector<bool>& refused, std::vector<FileReport>& reports, int workers,
                BatchDisplay display, const std::function<void (FileReport&)>& named, std::ostream& err);
