/*
 * Checks `veltrane::findPeaks`, which writes, for each bin of a magnitude array read at a stride,
 * the index of the peak that bin climbs to. A table of small spectra fixes the exact map,
 * including plateaus, ties, silence and a single bin. A strided case checks that interleaved phase
 * values are skipped. A case with NaN and infinity requires only that each entry is -1 or a bin
 * that maps to itself.
 */
#include "SpectralPeaks.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
std::vector<int> peaksOf (const std::vector<float>& m)
{
    // Filling with 99, an index that no case expects, makes any bin that `findPeaks` leaves
    // unwritten show up as a mismatch.
    std::vector<int> peakOf (m.size(), 99);
    veltrane::findPeaks (m.data(), 1, (int) m.size(), peakOf.data());
    return peakOf;
}
} // namespace

TEST (SpectralPeaks, EveryBinClimbsToItsPeak)
{
    struct Case
    {
        const char* what;
        std::vector<float> magnitude;
        std::vector<int> peakOf;
    };
    const Case cases[] = {
        { "one lobe", { 0.1f, 0.4f, 1.0f, 0.5f, 0.2f }, { 2, 2, 2, 2, 2 } },
        { "two lobes and a valley", { 0.2f, 1.0f, 0.3f, 0.1f, 0.6f, 0.5f }, { 1, 1, 1, 4, 4, 4 } },
        { "peaks at both ends", { 1.0f, 0.2f, 0.1f, 0.3f }, { 0, 0, 3, 3 } },
        // A plateau belongs to its lower edge; a tie between neighbours climbs down.
        { "plateau", { 0.1f, 0.5f, 0.5f, 0.5f, 0.2f }, { 1, 1, 1, 1, 1 } },
        { "equal neighbours", { 0.3f, 0.1f, 0.3f }, { 0, 0, 2 } },
        { "silence", { 0.0f, 0.0f, 0.0f }, { 0, 0, 0 } },
        { "one bin", { 0.5f }, { 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (peaksOf (c.magnitude), c.peakOf) << c.what;
}

TEST (SpectralPeaks, StridedMagnitudesOfPolarPairs)
{
    // (magnitude, phase) pairs: the phases must not count.
    const std::vector<float> pairs { 0.1f, 9.0f, 0.7f, -9.0f, 0.2f, 9.0f, 0.9f, 0.0f };
    std::vector<int> peakOf (4);
    // Stride 2 with count 4 reads elements 0, 2, 4 and 6, so the magnitudes are 0.1, 0.7, 0.2 and
    // 0.9, and the phases never count.
    veltrane::findPeaks (pairs.data(), 2, 4, peakOf.data());
    EXPECT_EQ (peakOf, (std::vector<int> { 1, 1, 3, 3 }));
}

TEST (SpectralPeaks, MagnitudesThatAreNotNumbersLeaveNoBinOutOfRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> m { nan, 0.5f, nan, nan, 0.2f, inf, 0.1f, nan };
    const auto peakOf = peaksOf (m);
    for (size_t k = 0; k < m.size(); ++k)
    {
        ASSERT_GE (peakOf[k], -1) << k;
        ASSERT_LT (peakOf[k], (int) m.size()) << k;
        // -1 is allowed, so only a non-negative entry is checked as a fixed point of the map.
        if (peakOf[k] >= 0)
        {
            EXPECT_EQ (peakOf[(size_t) peakOf[k]], peakOf[k]) << k; // a peak is its own
        }
    }
    EXPECT_EQ (peakOf[5], 5); // the infinite bin
}
