/*
 * Tracks, for each layer, a state word (generation shifted left by two, plus the kind) that the
 * owner of the layers writes without waiting, and keeps text records under a mutex shared by the
 * loader and host threads. The loader's encodeFinished turns finished recordings into saved texts,
 * and textToSave hands them to the host, waiting on textsChanged for an encode still under way. A
 * restored take stays in restored until its adoption is seen; settleRestored then moves it to
 * saved, or drops it when the layer has moved on.
 */
#include "LayerTakes.h"

#include <chrono>
#include <vector>

namespace revolva
{
void LayerTakes::recordingStarted (int layer) noexcept
{
    // Every start draws a new generation, so an encode of the previous take sees the state change
    // and drops its copy; for example generation 5 gives 5 << 2 | 1 = 21.
    state[layer].store (newGeneration() << 2 | recording, std::memory_order_relaxed);
    // Readers that copy the samples see the new state before any sample written after it.
    std::atomic_thread_fence (std::memory_order_release);
}

void LayerTakes::recordingFinished (int layer) noexcept
{
    // The release makes the recorded samples visible to a loader that acquires this state.
    state[layer].store (newGeneration() << 2 | take, std::memory_order_release);
}

void LayerTakes::adopted (int layer, std::uint64_t generation, bool isTake) noexcept
{
    if (isTake)
        adoptedTake[layer].store (generation, std::memory_order_relaxed);
    state[layer].store (generation << 2 | (isTake ? take : other), std::memory_order_release);
}

void LayerTakes::settleRestored (int layer) const
{
    auto& r = restored[layer];
    // Waits until the restored take's own generation has been adopted.
    if (r.text == nullptr || adoptedTake[layer].load (std::memory_order_acquire) != r.generation)
        return;
    // If a recording began after the adoption, the state has a newer generation and the restored
    // text is dropped without being saved.
    if (generationOf (state[layer].load (std::memory_order_acquire)) == r.generation)
        saved[layer] = r;
    r = {};
}

void LayerTakes::expectRestored (int layer, std::uint64_t generation, std::shared_ptr<const std::string> text)
{
    std::lock_guard<std::mutex> lock (mutex);
    restored[layer] = { generation, std::move (text) };
}

void LayerTakes::restoreFailed (int layer, std::uint64_t generation)
{
    std::lock_guard<std::mutex> lock (mutex);
    // The generation check keeps a newer expectRestored for the same layer from being cancelled.
    if (restored[layer].generation == generation)
        restored[layer] = {};
    // Wakes textToSave callers so they stop returning the dropped text.
    textsChanged.notify_all();
}

void LayerTakes::encodeFinished (const LoopLayer* layers, int skip)
{
    for (int l = 0; l < numLayers; ++l)
    {
        if (l == skip)
            continue;
        std::uint64_t s = 0;
        {
            std::lock_guard<std::mutex> lock (mutex);
            settleRestored (l);
            s = state[l].load (std::memory_order_acquire);
            // Skips everything except a take that has no saved text for its generation and no
            // pending restored text.
            if (kindOf (s) != take || saved[l].generation == generationOf (s) || restored[l].text != nullptr)
                continue;
        }
        // A copy first, then a check that no recording began meanwhile.
        const auto n = (size_t) LoopLayer::layerLength;
        std::vector<float> left (n), right (n);
        const LoopLayer& layer = layers[l];
        for (size_t i = 0; i < n; ++i)
        {
            // Atomic loads pair with storeRecorded on the audio thread, so the copy runs outside
            // the lock while recording may go on.
            __atomic_load (&layer.leftBuffer[i], &left[i], __ATOMIC_RELAXED);
            __atomic_load (&layer.rightBuffer[i], &right[i], __ATOMIC_RELAXED);
        }
        std::atomic_thread_fence (std::memory_order_acquire);
        // A changed state means a recording started during the copy; the take is encoded again
        // once it finishes.
        if (state[l].load (std::memory_order_relaxed) != s)
            continue;
        auto encoded = TakeCodec::encode (left.data(), right.data(), (int) n);
        // A take that cannot be encoded (no FLAC in the library) is tried once: saved without it.
        auto text = encoded.empty() ? nullptr : std::make_shared<const std::string> (std::move (encoded));
        std::lock_guard<std::mutex> lock (mutex);
        // Checked again under the lock, because the layer may have changed during the encode.
        if (state[l].load (std::memory_order_acquire) == s)
        {
            // A null text is also stored with its generation, so a take that cannot be encoded is
            // not tried again.
            saved[l] = { generationOf (s), std::move (text) };
            textsChanged.notify_all();
        }
    }
}

std::shared_ptr<const std::string> LayerTakes::textToSave (int layer, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        settleRestored (layer);
        // A restored take not yet adopted is what the layer is about to hold.
        if (restored[layer].text != nullptr)
            return restored[layer].text;
        const auto s = state[layer].load (std::memory_order_acquire);
        if (kindOf (s) != take)
            return nullptr;
        if (saved[layer].generation == generationOf (s))
            return saved[layer].text;
        // The loader looks for finished recordings every few milliseconds.
        if (textsChanged.wait_until (
                lock, std::min (deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds (5)))
                == std::cv_status::timeout
            && std::chrono::steady_clock::now() >= deadline)
            return nullptr;
    }
}
} // namespace revolva
