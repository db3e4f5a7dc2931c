#pragma once

// Steady test signals and the gain a processor gives them, for the level sweeps of every
// plug-in: each sweep renders a table of settings and compares each row's gain with the
// gain at construction values.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace veltrane::testing
{
enum class Waveform
{
    sine,
    sawtooth, // band-limited: every harmonic below 20 kHz at 1/k
    noise     // white, uniform, from a fixed seed (hz is not used)
};

/** `samples` samples of a steady waveform at `hz`, with the RMS of a sine at -12 dBFS. */
std::vector<float> steadySignal (Waveform shape, double hz, double rate, int samples);

/** A steady signal of a sweep, named for the test's messages. */
struct SweepSignal
{
    const char* name;
    Waveform shape;
    std::vector<float> x;
};

/** The sweeps' signals, `samples` samples at `rate`: a 440 Hz sine and a 220 Hz sawtooth,
    then white noise when asked for. */
std::vector<SweepSignal> sweepSignals (double rate, int samples, bool withNoise = false);

/** Gain in dB (output RMS over input RMS, channel 0) of a processor fed x on both channels in
    blocks of 512 at 48 kHz (prepared here), over x[from .. from + length). */
double steadyGainDb (juce::AudioProcessor& p, const std::vector<float>& x, int from, int length);

/** The same for an output rendered otherwise, against the RMS of x over the same span. */
double gainDb (const std::vector<float>& y, const std::vector<float>& x, int from, int length);
} // namespace veltrane::testing
