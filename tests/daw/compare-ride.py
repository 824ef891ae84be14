#!/usr/bin/env python3
"""Checks that an exported ride follows the ride gain the lane held.

Usage: compare-ride.py INPUT.f32 OUTPUT.f32 RIDE_FILE

INPUT and OUTPUT are raw mono 32-bit float at 48 kHz (the region's left channel and the
export's). RIDE_FILE holds the lane's points as "ride SAMPLE DB" lines. In every 50 ms
window where the voice is present, the output's level minus the input's must be the
lane's gain there."""

import array
import bisect
import math
import sys

WINDOW = 2400
VOICE_FLOOR_DB = -45.0


def read_f32(path):
    samples = array.array("f")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    return samples


def rms_db(samples, start):
    block = samples[start:start + WINDOW]
    power = sum(x * x for x in block) / max(len(block), 1)
    return 10.0 * math.log10(power + 1e-12)


def lane_gain(points, sample):
    times = [p[0] for p in points]
    i = bisect.bisect_right(times, sample)
    if i == 0:
        return points[0][1]
    if i == len(points):
        return points[-1][1]
    (t0, g0), (t1, g1) = points[i - 1], points[i]
    return g0 + (g1 - g0) * (sample - t0) / (t1 - t0)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, ridden = read_f32(sys.argv[1]), read_f32(sys.argv[2])
    points = []
    with open(sys.argv[3]) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[0] == "ride":
                points.append((int(parts[1]), float(parts[2])))
    if not points:
        sys.exit("FAIL: the lane holds no ride")

    errors = []
    for start in range(0, min(len(source), len(ridden)) - WINDOW, WINDOW):
        level_in = rms_db(source, start)
        if level_in < VOICE_FLOOR_DB:
            continue
        measured = rms_db(ridden, start) - level_in
        expected = lane_gain(points, start + WINDOW // 2)
        errors.append((start, measured, expected))

    if len(errors) < 20:
        sys.exit("FAIL: only %d voiced windows" % len(errors))
    worst = max(errors, key=lambda e: abs(e[1] - e[2]))
    mean_error = sum(abs(e[1] - e[2]) for e in errors) / len(errors)
    gains = [e[1] for e in errors]
    print("voiced windows %d, gain %.2f..%.2f dB, mean error %.3f dB, worst %.3f dB at %.2f s"
          % (len(errors), min(gains), max(gains), mean_error, abs(worst[1] - worst[2]), worst[0] / 48000.0))
    if mean_error > 0.25 or abs(worst[1] - worst[2]) > 1.0:
        sys.exit("FAIL: the export does not follow the lane")
    if max(gains) - min(gains) < 3.0:
        sys.exit("FAIL: the export was not ridden by more than 3 dB")


if __name__ == "__main__":
    main()
