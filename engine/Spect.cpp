/*
 * Runs the streaming analysis and resynthesis that sits on ShortTimeTransform. processActual
 * copies incoming samples into a per-channel FIFO one hop long. At the same time it overwrites
 * them with the same span of the output accumulator, so output lags input by the frame latency.
 * Each time the FIFO fills, processFFTBlock runs, unless the engine is bypassed. That frame calls
 * the updateFFT hook, advances the rotations, shifts the accumulators, analyses each channel into
 * spectrum, calls the processSpect hook and overlap-adds each outputSpectrum back into the
 * accumulator. Peak meters are kept in locals during a block and handed back to the atomics around
 * each frame.
 */
#include "Spect.h"

#include "PeakMeter.h"
#include "PolarConversion.h"
#include "RotatedFrames.h"

#include <cstring>
#include <initializer_list>

using veltrane::RealFft;

// Buffers are allocated for both channels at maxFFTSize whatever channelCount is. stereo set here
// is only a starting value, since processActual resets it from each buffer's channel count.
spect::spect (int channelCount, bool unityWindowSumIn, int initialOverlapShift, int initialKind)
    : veltrane::ShortTimeTransform (unityWindowSumIn, initialOverlapShift, initialKind)
{
    for (int c = 0; c < maxChannels; ++c)
    {
        inputPeak[c].store (0.0f, std::memory_order_relaxed);
        outputPeak[c].store (0.0f, std::memory_order_relaxed);
        inputFifo[c] = RealFft::allocateAligned (maxFFTSize);
        outputAccumulator[c] = RealFft::allocateAligned (maxFFTSize);
        analysisFrame[c] = RealFft::allocateAligned (maxFFTSize);
    }
    // The qualified call runs spect's own setBypass.
    spect::setBypass (false);
    stereo = channelCount == 2 ? 1 : 0;
}

spect::~spect()
{
    for (int c = 0; c < maxChannels; ++c)
        for (float* b : { inputFifo[c], outputAccumulator[c], analysisFrame[c] })
            RealFft::freeAligned (b);
}

bool spect::setBypass (bool b)
{
    bypass = b;
    return b;
}

// Called first in every frame by processFFTBlock; here it does nothing.
void spect::updateFFT() {}

void spect::processSpect()
{
    // The engine's own hook passes the spectrum through unchanged.
    for (int c = 0; c <= stereo; ++c)
        std::memcpy (outputSpectrum[c], spectrum[c], sizeof (float) * (size_t) fftSize());
}

// After a size change fifoPosition restarts at 0 and the FIFO, accumulator, analysis frame and
// meters are all cleared. The output is therefore silent until new frames have been added.
void spect::setFFTSize (int n)
{
    veltrane::ShortTimeTransform::setFFTSize (n);
    fifoPosition = 0;
    for (int c = 0; c < maxChannels; ++c)
    {
        inputPeak[c].store (0.0f, std::memory_order_relaxed);
        outputPeak[c].store (0.0f, std::memory_order_relaxed);
        for (float* b : { inputFifo[c], outputAccumulator[c], analysisFrame[c] })
            std::memset (b, 0, sizeof (float) * maxFFTSize);
    }
}

void spect::processActual (juce::AudioSampleBuffer& buffer)
{
    const int channels = buffer.getNumChannels();
    int remaining = buffer.getNumSamples();
    if (channels < 1 || remaining <= 0)
        return;
    float* ptr[2];
    ptr[0] = buffer.getWritePointer (0);
    // For mono both pointers alias channel 0, so advancing both by chunk stays in bounds; only
    // channel 0 is processed because stereo is 0.
    ptr[1] = channels != 1 ? buffer.getWritePointer (1) : ptr[0];
    stereo = channels != 1 ? 1 : 0;

    float inPeak[2], outPeak[2];
    for (int c = 0; c < 2; ++c)
    {
        inPeak[c] = inputPeak[c].load (std::memory_order_relaxed);
        outPeak[c] = outputPeak[c].load (std::memory_order_relaxed);
    }

    while (remaining > 0)
    {
        const int p = fifoPosition;
        // chunk never crosses a hop boundary: with hop 128, p = 100 and 64 samples remaining,
        // chunk is 28 and the next pass starts a new hop.
        const int chunk = p + remaining < hop() ? remaining : hop() - p;
        for (int c = 0; c <= stereo; ++c)
        {
            float* io = ptr[c];
            float* fifo = inputFifo[c] + p;
            const float* acc = outputAccumulator[c] + p;
            // The input is copied into the FIFO before io is overwritten with output below;
            // reversing these would feed the engine its own output.
            std::memcpy (fifo, io, sizeof (float) * (size_t) chunk);
            float ip = inPeak[c], op = outPeak[c];
            for (int i = 0; i < chunk; ++i)
                veltrane::raisePeak (ip, io[i] * inputGain);
            for (int i = 0; i < chunk; ++i)
            {
                const float o = acc[i];
                veltrane::raisePeak (op, o);
                // Each sample is replaced in place by the accumulator sample at the same FIFO
                // position, which the previous frames have finished summing.
                io[i] = o;
            }
            inPeak[c] = ip;
            outPeak[c] = op;
        }

        fifoPosition += chunk;
        if (fifoPosition >= hop())
        {
            fifoPosition = 0;
            if (bypass)
            {
                // In bypass the hop of input goes straight into the accumulator unwindowed and
                // comes out one hop later.
                for (int c = 0; c <= stereo; ++c)
                    std::memcpy (outputAccumulator[c], inputFifo[c], sizeof (float) * (size_t) hop());
            }
            else
            {
                // The frame may reconfigure the engine (and clear the meters), so hand the
                // running peaks over first and pick them up again afterwards.
                for (int c = 0; c < 2; ++c)
                {
                    inputPeak[c].store (inPeak[c], std::memory_order_relaxed);
                    outputPeak[c].store (outPeak[c], std::memory_order_relaxed);
                }
                processFFTBlock();
                for (int c = 0; c < 2; ++c)
                {
                    inPeak[c] = inputPeak[c].load (std::memory_order_relaxed);
                    outPeak[c] = outputPeak[c].load (std::memory_order_relaxed);
                }
            }
            // Meters decay once per hop, so the fall rate scales with hop size rather than with
            // host block size.
            for (int c = 0; c < 2; ++c)
            {
                inPeak[c] *= veltrane::peakDecay;
                outPeak[c] *= veltrane::peakDecay;
            }
        }
        ptr[0] += chunk;
        ptr[1] += chunk;
        remaining -= chunk;
    }

    for (int c = 0; c < 2; ++c)
    {
        inputPeak[c].store (inPeak[c], std::memory_order_relaxed);
        outputPeak[c].store (outPeak[c], std::memory_order_relaxed);
    }
}

void spect::shiftAccumulator (int c) noexcept { veltrane::advanceByHop (outputAccumulator[c], fftSize(), hop()); }

void spect::analyseChannel (int c) noexcept
{
    const int n = fftSize();
    float* frame = analysisFrame[c];
    // Slides the frame left by one hop and appends the newest hop from the FIFO, so the frame
    // always holds the last n input samples.
    std::memmove (frame, frame + hop(), sizeof (float) * (size_t) (n - hop()));
    std::memcpy (frame + n - hop(), inputFifo[c], sizeof (float) * (size_t) hop());
    veltrane::windowRotated (frame, analysisWindow, inputGain, analysisRotation[c], n, fftInput[c]);
    forwardTransform (fftInput[c], spectrum[c]);
}

void spect::synthesiseChannel (int c) noexcept
{
    inverseTransform (outputSpectrum[c], timeBuffer[c]);
    veltrane::overlapAddRotated (timeBuffer[c], synthesisWindow, outputGain, synthesisRotation[c], fftSize(),
                                 outputAccumulator[c]);
}

void spect::advanceRotations() noexcept
{
    // fftSize is a power of two, so masking gives the rotation modulo n: with n = 1024 and hop
    // 128, 896 steps to 0.
    const int mask = fftSize() - 1;
    for (int c = 0; c < maxChannels; ++c)
    {
        analysisRotation[c] = (analysisRotation[c] + hop()) & mask;
        synthesisRotation[c] = (synthesisRotation[c] + hop()) & mask;
    }
}

void spect::processFFTBlock()
{
    // The hook runs before anything else in the frame and may reconfigure the engine, so sizes are
    // read only after it returns.
    updateFFT();
    advanceRotations();
    // Accumulators shift before synthesis so the new frame is added at the advanced position.
    for (int c = 0; c <= stereo; ++c)
        shiftAccumulator (c);
    for (int c = 0; c <= stereo; ++c)
        analyseChannel (c);
    processSpect();
    for (int c = 0; c <= stereo; ++c)
        synthesiseChannel (c);
}

void spect::cartToPolar (const float* src, float* dst) const noexcept { veltrane::toPolarPairs (src, fftSize(), dst); }

void spect::polarToCart (const float* src, float* dst) const noexcept
{
    veltrane::fromPolarPairs (src, fftSize(), dst);
}
