/*
 * Helpers shared by the tonalith tests. `run` drives a processor through a ProcessorRig at 48 kHz,
 * feeding the same mono source to every channel, and returns channel 0; `runFirstFrame` uses it to
 * push one frame of silence. `zeroCrossingFrequency` estimates a tone's pitch, and `setBin` writes
 * one bin into a halfcomplex spectrum.
 */
#include "TonalithRig.h"

#include "ProcessorRig.h"

#include <cmath>

namespace veltrane::testing
{
std::vector<float> run (TonalithAudioProcessor& p, int samples, const std::function<float (int)>& source, int channels,
                        int block, juce::MidiBuffer* midi)
{
    ProcessorRig rig (p, channels, block, 48000.0, false);
    if (midi != nullptr)
        rig.midi = *midi;
    return rig.run (samples, mono ([&source] (std::int64_t t) { return source ((int) t); }));
}

void runFirstFrame (TonalithAudioProcessor& p)
{
    // 256 samples of silence are enough for one frame at the construction size, N 256.
    run (p, 256, [] (int) { return 0.0f; });
}

double zeroCrossingFrequency (const std::vector<float>& x, int from, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = (size_t) from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation between the two samples around a crossing. For example, −0.25
            // followed by 0.75 puts the crossing a quarter of a sample after i − 1.
            const double t = (double) (i - 1) + (double) -x[i - 1] / ((double) x[i] - (double) x[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    if (crossings < 2)
        return 0.0;
    // Crossings − 1 whole periods span from the first crossing to the last. Fewer than two
    // crossings give 0 instead of a division by zero.
    return (double) (crossings - 1) / (last - first) * sampleRate;
}

void setBin (std::vector<float>& spectrum, int n, int k, float m, float theta)
{
    spectrum[(size_t) k] = m * std::cos (theta);
    // Bin k's imaginary part goes at n − k, with the sign of −sin. DC and Nyquist have no
    // imaginary slot, so only their real part is written.
    if (k > 0 && k < n / 2)
        spectrum[(size_t) (n - k)] = -m * std::sin (theta);
}
} // namespace veltrane::testing
