/*
 * Gathers ride points into a bounded list of columns, each keeping the extremes of what it covers.
 * A point joins the last column or starts a new one, and when its time lies beyond the last slot
 * the span doubles and neighbours are merged until it fits.
 */
#include "report/RideTrace.h"

#include <algorithm>
#include <cmath>

namespace
{
RideTrace::Range widened (RideTrace::Range range, float value) noexcept
{
    return { std::min (range.least, value), std::max (range.most, value) };
}

RideTrace::Range joined (RideTrace::Range a, RideTrace::Range b) noexcept
{
    return { std::min (a.least, b.least), std::max (a.most, b.most) };
}

/** b folded into a, which comes first. */
RideTrace::Column merged (const RideTrace::Column& a, const RideTrace::Column& b) noexcept
{
    // An inactive side adds only its gain; its levels are dropped so that they cannot widen the
    // range.
    if (! b.active)
        return { a.time, a.in, a.out, joined (a.gain, b.gain), a.active };

    if (! a.active)
        return { a.time, b.in, b.out, joined (a.gain, b.gain), true };

    return { a.time, joined (a.in, b.in), joined (a.out, b.out), joined (a.gain, b.gain), true };
}
} // namespace

RideTrace::RideTrace()
    // One point a history period: the plug-in's history runs at 60 points a second.
    : span (1.0 / 64.0)
{
    filled.reserve ((size_t) capacity);
}

void RideTrace::add (const RidePoint& point)
{
    wholeGain = filled.empty() ? Range { point.gainDb, point.gainDb } : widened (wholeGain, point.gainDb);

    const Range in { point.inDb, point.inDb }, out { point.outDb, point.outDb };
    const Column single { point.time, in, out, { point.gainDb, point.gainDb }, point.active };

    // May run several times: at the first span a point at 300 s needs three doublings, to 1/8 s
    // and slot 2400.
    while (std::floor (point.time / span) >= capacity)
        halveColumns();

    const double index = std::floor (point.time / span);

    // Only the last column is compared, so points must come in time order.
    if (! filled.empty() && std::floor (filled.back().time / span) == index)
        filled.back() = merged (filled.back(), single);
    else
        filled.push_back (single);
}

void RideTrace::halveColumns()
{
    span *= 2.0;
    std::vector<Column> halved;
    halved.reserve ((size_t) capacity);

    for (const auto& column : filled)
    {
        if (! halved.empty() && std::floor (halved.back().time / span) == std::floor (column.time / span))
            halved.back() = merged (halved.back(), column);
        else
            halved.push_back (column);
    }

    filled.swap (halved);
}
