#pragma once

#include "BandTransfer.h"
#include "LoopLayer.h"
#include "ShortTimeTransform.h"

#include <vector>

namespace revolva
{
/** Phase-vocoder state of one channel of one layer. */
struct ChannelState
{
    static constexpr int maxBins = 32768;
    static constexpr int maxFrame = 16384;

    int hopPosition = 0; // output samples of the current synthesis hop already taken
    int inRotation = 0;  // running analysis offset, modulo N
    int outRotation = 0; // running synthesis offset, modulo N
    std::vector<float> phaseMemory = std::vector<float> (maxBins, 0.0f); // radians (negated convention)
    std::vector<float> phaseSum = std::vector<float> (maxBins, 0.0f);    // radians
    std::vector<float> layerAccumulator =
        std::vector<float> (maxFrame, 0.0f); // overlap-add output; 0..Hs-1 is the current hop
    std::vector<float> sourceFrame = std::vector<float> (maxFrame, 0.0f); // last N source samples

    void clearArrays() noexcept;
};

/** The layers' phase vocoder: each layer's loop is read hop by hop (forward, backward or
    restarting on the beat), analysed in rotated Blackman frames of N samples at hop N/8,
    each bin moved to its transposed frequency (stretchShift) and resynthesised at the
    synthesis hop the stretch gives. It owns the transform, the scratch of the bin loops and
    every layer's channel states; the layers' audio and loop regions stay the processor's.
    One kernel serves the four layers in turn on the audio thread: the loop reads share one
    beat clock, which each layer's reads carry on from where the last left it. */
class StretchKernel
{
public:
    static constexpr int numLayers = 4;

    StretchKernel();

    /** The state of construction: N = 1024, hops of stretch 1, no pitch bend, every channel
        and the loop reads from the start. */
    void reset() noexcept;

    /** Takes a usable "bands" value; a new size starts every layer's frames from silence.
        True when the size changed. */
    bool applyBands (float bands) noexcept;
    /** Hop sizes for a stretch factor: the larger hop is N/8, the other shrinks by it. */
    void setHops (float stretchFactor) noexcept;
    /** Frequency ratio of the pitch wheel, on every layer's transposition. */
    void setPitchBend (float ratio) noexcept { bend = ratio; }
    /** The loop reads of this block start at beat `beats`, moving beatsPerSample a frame. */
    void startReads (double beats, float beatsPerSample) noexcept
    {
        readClock = beats;
        readStep = beatsPerSample;
    }

    /** Plays a layer for n samples, adding levels[i] x layer gain x its hop output into out0
        (and out1 when not null: stereo), and starts new hops as they are needed. */
    void playLayer (int index, LoopLayer& layer, const float* levels, float gain, float* out0, float* out1,
                    int n) noexcept;
    /** Starts the layer's next synthesis hop: reads and analyses the next analysis hop of
        its loop (both channels when stereo) and adds the transposed frame to the overlap-add
        output. */
    void newHop (int index, LoopLayer& layer, bool stereo) noexcept;
    /** Reads count samples of the layer's loop (channel 0 or 1) from buffer index from into
        dst; the left channel's read moves the loop position and the beat clock. */
    void getSamples (float* dst, int count, LoopLayer& layer, int channel, int from) noexcept;
    /** Maps one analysis spectrum to the output spectrum, transposed by ratio x pitch bend. */
    void stretchShift (float* out, const float* in, float* phaseMemory, float* phaseSum, float ratio) noexcept;

    int fftSize() const noexcept { return transform.fftSize(); }
    int hop() const noexcept { return transform.hop(); }
    int analysisHop() const noexcept { return hopIn; }
    int synthesisHop() const noexcept { return hopOut; }
    float timeRatio() const noexcept { return ratioOfHops; } // analysis hop / synthesis hop
    float pitchBend() const noexcept { return bend; }
    double readBeat() const noexcept { return readClock; }
    /** The channel states of a layer (0 left, 1 right). */
    const ChannelState& channel (int layer, int c) const noexcept { return states[layer][c]; }

    /** Scratch of stretchShift, 65536 floats each, planar: magnitudes of bins 0..N/2 from
        index 0, their phases (polarIn: then frequencies, cycles per sample) from polarPlane. */
    static constexpr int polarPlane = 32768;

private:
    void clearFrames() noexcept;

    // Size, hop N/8 and Blackman windows of every layer's frames, at hop N/8 from the start so
    // a "bands" value that keeps N = 1024 scales the windows for the hop the kernel uses.
    veltrane::ShortTimeTransform transform { false, 3, veltrane::blackmanWindow };
    veltrane::BandTransfer bandTransfer; // bins to their transposed frequencies, loud to quiet
    std::vector<float> polarIn, polarOut;
    ChannelState states[numLayers][2];
    int hopIn = 128, hopOut = 128; // analysis and synthesis hops (samples)
    float ratioOfHops = 1.0f;
    float bend = 1.0f;
    double readClock = 0.0;     // beat clock of the loop reads
    float readStep = 0.0f;      // beats per frame read
    float fractionCarry = 0.0f; // fraction carried between loop-end computations (frames)
};
} // namespace revolva
