#pragma once

namespace veltrane
{
/** The peak of the magnitude spectrum each bin belongs to. A bin is a peak when it is louder
    than its lower neighbour and at least as loud as its upper one (the first and last bins
    compare with their one neighbour); every other bin climbs to its louder neighbour, the
    lower one on a tie, until it reaches a peak. A climb never turns (a bin that steps up is
    quieter than the one above it, which therefore steps up too, and likewise down), so one
    sweep each way resolves every bin: O(count).

    magnitude[k x stride] for k = 0..count - 1; peakOf: count ints, written. Magnitudes that
    are not numbers can break a climb: such bins, and those climbing through them, get -1. */
void findPeaks (const float* magnitude, int stride, int count, int* peakOf) noexcept;
} // namespace veltrane
