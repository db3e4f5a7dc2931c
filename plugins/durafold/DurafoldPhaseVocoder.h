#pragma once

#include "DurafoldVoice.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace veltrane
{
class ShortTimeTransform;
}

namespace durafold
{
/** Phase-vocoder memory of one voice and channel, sized for the largest transform. */
struct VocoderState
{
    static constexpr int maxSize = 16384;
    static constexpr int maxBins = maxSize / 2 + 1;

    VocoderState()
        : lastPhase ((size_t) maxBins, 0.0f),
          runningPhase ((size_t) maxBins, 0.0f),
          output ((size_t) maxSize, 0.0f),
          frame ((size_t) maxSize, 0.0f),
          fresh ((size_t) maxBins, 1)
    {
    }

    void clear() noexcept
    {
        hopPosition = analysisRotation = synthesisRotation = 0;
        for (auto* v : { &lastPhase, &runningPhase, &output, &frame })
            std::fill (v->begin(), v->end(), 0.0f);
        std::fill (fresh.begin(), fresh.end(), (std::uint8_t) 1);
    }

    std::int64_t hopPosition = 0;       // output samples of the current hop already emitted, 0..G
    std::int64_t analysisRotation = 0;  // 0..N-1
    std::int64_t synthesisRotation = 0; // 0..N-1
    std::vector<float> lastPhase;       // radians, analysis phase of each bin in the previous frame
    std::vector<float> runningPhase;    // radians, synthesis phase of each bin
    std::vector<float> output;          // overlap-add accumulator; first G samples are emitted next
    std::vector<float> frame;           // last N history samples read for this voice, oldest first
    std::vector<std::uint8_t> fresh;    // per bin, 1 while its phase memory starts over
};

/** What one run of the phase-vocoder renderer applies. */
struct VocoderSettings
{
    std::int64_t analysisHop = 1;    // H: history samples per hop, 1..N; the synthesis hop is N / 8
    float voiceGain = 1.0f;          // on each voice's output
    const float* fadeRamp = nullptr; // fadeLength values rising from 0 towards 1
    std::int64_t fadeLength = 0;     // F: samples each segment fades in and out over
};

/** The phase-vocoder renderer: per voice and channel an analysis frame read H samples
    further into the history every hop, each bin's phase advance rescaled from H to
    G = N / 8 samples (the bin kernel), and overlap-add of the resynthesised frames. It owns
    the vocoder states of every voice and channel and the per-bin scratch; the transform
    (size, windows, FFT and its buffers) and the voices' read positions and segments are the
    caller's. */
class PhaseVocoderRenderer
{
public:
    /** Bins of the largest transform: the phase plane of a polar buffer starts here. */
    static constexpr int polarPlane = VocoderState::maxBins;

    PhaseVocoderRenderer();

    /** Every state cleared (frames, outputs, phase memories, rotations, hop positions) and the
        polar buffers zeroed: the first hop after it starts from nothing. */
    void reset() noexcept;

    /** Writes the sum of voices 0..voiceCount-1 to left[0..n) (and right, if stereo), over
        whatever they held, running a hop whenever a voice has emitted G samples; raises
        outputPeaks[0] (left) and [1] (right) by the running sum as it grows. Voices at or
        above the count keep their states untouched. */
    void render (float* left, float* right, int n, bool stereo, veltrane::ShortTimeTransform& transform,
                 const History& history, Voice* voices, int voiceCount, const VocoderSettings& settings,
                 float* outputPeaks) noexcept;

    const VocoderState& state (int voice, int channel) const noexcept { return states[voice][channel]; }
    /** The last hop's magnitudes (from index 0) and phases (from polarPlane) of bins 0..N/2. */
    const std::vector<float>& polar (int channel) const noexcept { return polarBuffers[channel]; }

private:
    void runHop (veltrane::ShortTimeTransform& transform, const History& history, Voice& voice, int v, bool stereo,
                 const VocoderSettings& settings) noexcept;
    void analyse (veltrane::ShortTimeTransform& transform, const float* history, const Voice& voice,
                  VocoderState& state, int channel, std::int64_t r, const VocoderSettings& settings) noexcept;
    void propagateAndSynthesise (veltrane::ShortTimeTransform& transform, VocoderState& state, int channel,
                                 float ratio) noexcept;

    VocoderState states[maxVoices][2];  // [voice][channel]
    std::vector<float> polarBuffers[2]; // per channel, 2 x polarPlane
    std::vector<int> peakScratch;       // per bin, the peak the vocoder locks it to
};
} // namespace durafold
