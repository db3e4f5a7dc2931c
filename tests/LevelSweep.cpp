/*
 * Generates steady sine, band-limited sawtooth and noise signals, each at the RMS of a -12 dBFS
 * sine. It measures a processor's gain on them by running the processor in a ProcessorRig and
 * comparing output RMS with input RMS over a chosen span.
 */
#include "LevelSweep.h"

#include "ProcessorRig.h"
#include "SignalAnalysis.h"

#include <cmath>
#include <cstdint>

namespace veltrane::testing
{
std::vector<float> steadySignal (Waveform shape, double hz, double rate, int samples)
{
    // -12 dB is about 0.2512 in amplitude, and dividing by root 2 gives an RMS of about 0.1776.
    const double sineRms = std::pow (10.0, -12.0 / 20.0) / std::sqrt (2.0);
    if (shape == Waveform::noise)
    {
        std::vector<float> x ((size_t) samples);
        std::uint32_t seed = 7919u;
        for (auto& v : x)
        {
            // A linear congruential step. Its top 24 bits divided by 2^24 give a uniform value in
            // [0, 1), which is then mapped to [-1, 1).
            seed = seed * 1664525u + 1013904223u;
            // A uniform signal on [-A, A] has an RMS of A / root 3, so A = sineRms * root 3
            // matches the sine's RMS.
            v = (float) (sineRms * std::sqrt (3.0) * (2.0 * (double) (seed >> 8) / 16777216.0 - 1.0));
        }
        return x;
    }
    // At 220 Hz this gives 90 harmonics, the highest at 19800 Hz.
    const int harmonics = shape == Waveform::sine ? 1 : (int) (20000.0 / hz);
    double power = 0.0;
    for (int k = 1; k <= harmonics; ++k)
        power += 0.5 / ((double) k * k);
    // Each harmonic at amplitude 1/k has a mean square of 0.5 / k^2, so dividing by the root of
    // their sum brings the total RMS to sineRms.
    const double scale = sineRms / std::sqrt (power);
    std::vector<double> sum ((size_t) samples, 0.0);
    for (int k = 1; k <= harmonics; ++k)
    {
        // The harmonic's phasor turned one sample at a time, renormalised now and then.
        const double w = 2.0 * M_PI * hz * k / rate;
        const double c = std::cos (w), s = std::sin (w);
        double re = 1.0, im = 0.0;
        for (int t = 0; t < samples; ++t)
        {
            sum[(size_t) t] += im / k;
            const double r = re * c - im * s;
            im = re * s + im * c;
            re = r;
            // Every 4096 samples the phasor is rescaled to unit length, so rounding in the
            // repeated rotation cannot drift the amplitude.
            if ((t & 4095) == 4095)
            {
                const double m = std::hypot (re, im);
                re /= m;
                im /= m;
            }
        }
    }
    std::vector<float> x ((size_t) samples);
    for (int t = 0; t < samples; ++t)
        x[(size_t) t] = (float) (sum[(size_t) t] * scale);
    return x;
}

std::vector<SweepSignal> sweepSignals (double rate, int samples, bool withNoise)
{
    std::vector<SweepSignal> signals;
    signals.push_back ({ "440 Hz sine", Waveform::sine, steadySignal (Waveform::sine, 440.0, rate, samples) });
    signals.push_back (
        { "220 Hz sawtooth", Waveform::sawtooth, steadySignal (Waveform::sawtooth, 220.0, rate, samples) });
    if (withNoise)
        signals.push_back ({ "noise", Waveform::noise, steadySignal (Waveform::noise, 0.0, rate, samples) });
    return signals;
}

double gainDb (const std::vector<float>& y, const std::vector<float>& x, int from, int length)
{
    return 20.0 * std::log10 (rms (y, from, length) / rms (x, from, length));
}

double steadyGainDb (juce::AudioProcessor& p, const std::vector<float>& x, int from, int length)
{
    // Runs at 48 kHz in 512-sample blocks with x fed to both channels. Only channel 0 from `from`
    // onward is compared, which leaves the earlier samples for the latency to pass.
    ProcessorRig rig (p, 2, 512, 48000.0);
    const auto y = rig.run (from + length, [&] (int, std::int64_t t) { return x[(size_t) t]; });
    return gainDb (y, x, from, length);
}
} // namespace veltrane::testing
