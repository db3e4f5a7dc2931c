#pragma once

#include "LoopLayer.h"
#include "TakeCodec.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace revolva
{
/** Stores a recorded sample where the loader thread may read it while it encodes a take
    (a plain store on every machine the suite runs on). */
inline void storeRecorded (float* at, float value) noexcept { __atomic_store (at, &value, __ATOMIC_RELAXED); }

/** What each layer holds as far as the saved state is concerned, and the text its take is
    saved as. A layer holds either nothing of its own (silence or a file's audio, saved by the
    file's path), a recording under way (not saved), or a take: a finished recording, or one
    restored from a state. A finished recording is encoded once, on the loader thread, and its
    text is kept until the layer changes; a restored take is saved as the text it came from.

    Each content of a layer carries a generation, a number no earlier content had; the state
    of a layer (generation and kind in one word) is written only by the thread that owns the
    layers, without waiting, and read by the others. The texts are kept under a lock that only
    the loader and host threads take. */
class LayerTakes
{
public:
    static constexpr int numLayers = 4;

    // The thread that owns the layers (the audio thread in a block): wait-free.
    /** The layer's samples change from now on. */
    void recordingStarted (int layer) noexcept;
    /** The layer holds a finished recording, to be encoded. */
    void recordingFinished (int layer) noexcept;
    /** A loaded, cleared or restored content became the layer's, as content `generation`. */
    void adopted (int layer, std::uint64_t generation, bool isTake) noexcept;

    /** A generation no content had before; any thread, wait-free. */
    std::uint64_t newGeneration() noexcept { return counter.fetch_add (1, std::memory_order_relaxed) + 1; }

    // The loader thread.
    /** Encodes every finished recording that has no text yet, except in layer `skip` (whose
        buffers are about to be swapped; -1 for none). Reads the layers' buffers while their
        owner may start a new recording: a take whose generation changed meanwhile is dropped
        and encoded again once it is finished. */
    void encodeFinished (const LoopLayer* layers, int skip);

    // Restoring, host threads.
    /** A take restored from a state, which the loader decodes into the layer as content
        `generation`: it is saved as `text` from now on, and while the layer holds it. */
    void expectRestored (int layer, std::uint64_t generation, std::shared_ptr<const std::string> text);
    /** The restored take could not be decoded: the layer keeps what it held. */
    void restoreFailed (int layer, std::uint64_t generation);

    /** The text to save for the layer's take, or nothing when it holds none (or is recording).
        A recording that has just finished is waited for until the loader has encoded it, at
        most timeoutMs. Host threads. */
    std::shared_ptr<const std::string> textToSave (int layer, int timeoutMs) const;

    /** The layer's generation and kind (for tests). */
    std::uint64_t stateOf (int layer) const noexcept { return state[layer].load (std::memory_order_acquire); }

    enum Kind : std::uint64_t
    {
        other = 0,
        recording = 1,
        take = 2
    };
    static Kind kindOf (std::uint64_t s) noexcept { return (Kind) (s & 3u); }
    static std::uint64_t generationOf (std::uint64_t s) noexcept { return s >> 2; }

private:
    struct Text
    {
        std::uint64_t generation = 0;
        std::shared_ptr<const std::string> text;
    };
    /** Under the lock: a restored take whose adoption has happened becomes the saved text
        (or is dropped when the layer has moved on since). */
    void settleRestored (int layer) const;

    std::atomic<std::uint64_t> counter { 0 };
    std::atomic<std::uint64_t> state[numLayers] {};       // generation << 2 | kind
    std::atomic<std::uint64_t> adoptedTake[numLayers] {}; // generation of the last take adopted
    mutable std::mutex mutex;                             // loader and host threads
    mutable std::condition_variable textsChanged;         // with mutex
    mutable Text saved[numLayers];                        // the text of the layer's take
    mutable Text restored[numLayers];                     // a restored take not yet settled
};
} // namespace revolva
