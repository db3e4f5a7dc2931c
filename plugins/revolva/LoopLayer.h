#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace revolva
{
/** One loop layer: its audio, loop region, note, transposition, gain and loop timing.
    Written by the audio thread; the message thread reads only waveDirty and peaks. */
struct LoopLayer
{
    static constexpr int layerLength = 524288; // frames (2^19)
    static constexpr int layerMask = layerLength - 1;
    static constexpr int numPeaks = 288;

    std::atomic<int> waveDirty { 0 }; // 1 when the picture changed; the editor clears it
    int playPosition = 0;             // next buffer index the loop read takes
    int startPosition = 0;            // loop start index
    int endPosition = 0;              // loop end index
    bool equalEnds = true;            // "start" and "end" as applied are equal (an empty region)
    int note = 60;                    // MIDI note of the layer
    float layerGain = 0.5f;           // linear
    float layerPitch = 1.0f;          // frequency ratio of the transposition
    float* leftBuffer = nullptr;      // layerLength samples, owned by the processor's pool
    float* rightBuffer = nullptr;
    std::array<std::atomic<float>, numPeaks> peaks {}; // largest |mono| per 1/288 of the buffer
    int writePosition = 0;                             // next index written by recording
    float loopSourceLength = 0.0f;                     // buffer frames read per loop cycle (signed)
    float loopOutputLength = 0.0f;                     // output samples per loop cycle (signed)
    double loopStartBeat = 0.0;                        // beat at which the current cycle began
    double loopEndBeat = 0.0;                          // beat at which the next cycle must begin

    void clearPeaks() noexcept
    {
        for (auto& p : peaks)
            p.store (0.0f, std::memory_order_relaxed);
    }
};

/** The picture rule shared by recording and loading: bin of buffer index w, and the
    update of its largest absolute value by the mono sample m. */
inline int peakBin (int w) noexcept
{
    int j = (int) ((double) ((float) w * 288.0f) / (double) LoopLayer::layerLength);
    return j < 0 ? 0 : (j > LoopLayer::numPeaks - 1 ? LoopLayer::numPeaks - 1 : j);
}

inline float raisedPeak (float current, float m) noexcept
{
    if (m >= 0.0f && m >= current)
        return m;
    if (m < 0.0f && -m > current)
        return -m;
    return current;
}
} // namespace revolva
