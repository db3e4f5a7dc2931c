#pragma once

#include "RealFft.h"
#include "WindowShapes.h"

namespace veltrane
{
/** The parts of the suite's short-time Fourier transform that every plug-in uses: the
    transform size and hop, analysis and synthesis windows with their normalisation, the
    fixed-scaling real FFT and a transform input, spectrum, output spectrum and time buffer
    for each of two channels. Every buffer is allocated at construction for N = 16384.
    spect builds its streaming pipeline on it; plug-ins that run their own frames own one.

    Processors configure it by one call, applyBands; the settings are read through the
    accessors and change on the audio thread only. */
class ShortTimeTransform
{
public:
    static constexpr int maxFFTSize = 16384;
    static constexpr int maxChannels = 2;

    /** N = 1024, hop N >> overlapShift (N/4 by default; N/8 for processors whose frames
        assume it from the start), windows of the kind; unityWindowSum: the analysis window
        sums to 1 rather than 2. */
    explicit ShortTimeTransform (bool unityWindowSum, int overlapShift = 2, int kind = hammingWindow);
    virtual ~ShortTimeTransform();
    ShortTimeTransform (const ShortTimeTransform&) = delete;
    ShortTimeTransform& operator= (const ShortTimeTransform&) = delete;

    /** What applyBands did: whether the size changed (the channel buffers then started over)
        and the size in use, from which a processor's latency follows. */
    struct Configuration
    {
        bool sizeChanged = false;
        int fftSize = 0;
    };
    /** The one way processors configure the transform: the size for a "bands" value
        (N = 2 x 2^floor(10 bands + 3), kept in 16..16384; the caller passes a usable value)
        and a window kind. A new size takes hop N/8 and starts the channel buffers over
        (setFFTSize); the same size keeps its hop, and the windows are rebuilt only for
        another kind. */
    Configuration applyBands (float bands, int kind);

    /** Rounds n down to a power of two (the caller keeps n in 16..16384), sets the hop from
        the overlap, clears the channel buffers and rebuilds the windows in the current kind. */
    virtual void setFFTSize (int n);

    /** Forward transform of N samples (aligned buffer) into the halfcomplex layout. */
    void forwardTransform (const float* alignedInput, float* halfcomplex) noexcept;
    /** Inverse transform of a halfcomplex spectrum into N samples (aligned buffer). */
    void inverseTransform (const float* halfcomplex, float* alignedOutput) noexcept;

    int fftSize() const noexcept { return transformSize; }      // N, a power of two in 16..16384
    int halfSize() const noexcept { return transformSize / 2; } // N/2
    int log2Size() const noexcept { return log2N; }             // log2 N
    int hop() const noexcept { return hopSize; }                // samples between frames
    float inverseHop() const noexcept { return hopInverse; }
    int overlapShift() const noexcept { return hopShift; } // hop = N >> overlapShift
    int windowKind() const noexcept { return shapeKind; }

    float* analysisWindow = nullptr;
    float* synthesisWindow = nullptr;
    float* fftInput[maxChannels] {};       // aligned transform input
    float* spectrum[maxChannels] {};       // halfcomplex spectrum of the current frame
    float* outputSpectrum[maxChannels] {}; // halfcomplex spectrum to resynthesise
    float* timeBuffer[maxChannels] {};     // aligned inverse transform result

private:
    /** Both windows in the current kind and size, normalised for the current hop: the
        analysis window sums to 2 (or 1), the synthesis window overlap-adds to unit gain. */
    void rebuildWindows();

    int transformSize = 1024;
    int log2N = 10;
    int hopShift; // 2 until the first change of size (hop N/4) unless asked for 3 (hop N/8)
    int hopSize;
    float hopInverse;
    int shapeKind = hammingWindow;
    const bool unityWindowSum;
    RealFft fft;
};
} // namespace veltrane
