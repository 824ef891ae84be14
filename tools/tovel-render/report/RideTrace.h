#pragma once

#include "ride/RideRenderer.h"

#include <vector>

/** The ride's history reduced to at most `capacity` columns, each holding the least and
    the most of the points it covers, so that the trace of a file of any length takes the
    same memory and draws as fast: a column doubles its span whenever the ride outgrows
    them all. Up to the capacity each point has a column of its own. */
class RideTrace final
{
public:
    static constexpr int capacity = 4096;

    struct Range
    {
        float least, most;
    };

    struct Column
    {
        double time;   // of the first point it covers
        Range in, out; // over its active points only
        Range gain;
        bool active; // any of its points active
    };

    RideTrace();

    void add (const RidePoint& point);

    /** The columns that hold points, in time order. */
    const std::vector<Column>& columns() const noexcept { return filled; }

    bool empty() const noexcept { return filled.empty(); }

    /** The least and most gain of all the points. */
    Range gainRange() const noexcept { return wholeGain; }

    /** The seconds one column spans now. */
    double columnSeconds() const noexcept { return span; }

private:
    void halveColumns();

    std::vector<Column> filled;
    double span;
    Range wholeGain { 0.0f, 0.0f };
};
