#pragma once

#include <atomic>
#include <cmath>
#include <limits>

namespace veltrane
{
/** Factor a running peak loses per hop (or block) so the meters fall back. */
constexpr float peakDecay = 0.99112f;

/** Raises a running peak (linear, 1 = full scale) by one sample. Values that are not finite
    are passed over: NaN says nothing, and an infinity would pin the meter for good. */
inline void raisePeak (float& peak, float v) noexcept
{
    const float a = std::fabs (v);
    peak = a > peak && a <= std::numeric_limits<float>::max() ? a : peak;
}

/** A stereo pair of running peaks read by an editor, raised by whole blocks on the audio
    thread. */
struct StereoPeak
{
    std::atomic<float> level[2] {};

    /** Raises channel 0 by left[0..n) x gain and channel 1 by right (when given). */
    void raise (const float* left, const float* right, int n, float gain = 1.0f) noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            const float* x = c == 0 ? left : right;
            if (x == nullptr)
                continue;
            float peak = level[c].load (std::memory_order_relaxed);
            for (int i = 0; i < n; ++i)
                raisePeak (peak, x[i] * gain);
            level[c].store (peak, std::memory_order_relaxed);
        }
    }
    /** Both peaks fall by peakDecay. */
    void decay() noexcept
    {
        for (auto& l : level)
            l.store (l.load (std::memory_order_relaxed) * peakDecay, std::memory_order_relaxed);
    }
    void clear() noexcept
    {
        for (auto& l : level)
            l.store (0.0f, std::memory_order_relaxed);
    }
};
} // namespace veltrane
