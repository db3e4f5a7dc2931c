#pragma once

#include <cstdint>

namespace durafold
{
/** Samples per history channel, a power of two: indexes are masked, so a voice that lags the
    newest sample by more than this reads newer material instead of leaving the history. */
constexpr int historySize = 1 << 19;
constexpr std::int64_t historyMask = historySize - 1;
/** Voice records there are; the voice count chooses how many of them sound. */
constexpr int maxVoices = 8;

/** The history as the renderers read it: per channel (left, right) historySize samples,
    indexed by a history index AND historyMask. A mono run reads only the left channel. */
struct History
{
    const float* channel[2];
};

/** Where a voice reads the history. The processor's voice scheduler sets it at each restart;
    the renderer that plays the voice moves the read position on. */
struct Voice
{
    std::int64_t readPosition = 0;  // history index, unmasked
    std::int64_t segmentStart = 0;  // history index where the current segment begins
    std::int64_t segmentEnd = 0;    // history index where it ends (exclusive)
    std::int64_t lastGrainTime = 0; // sample time of the restart or of the last grain onset
};
} // namespace durafold
