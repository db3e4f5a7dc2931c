/*
 * Runs a background thread that fills one pair of staging buffers and a peak picture for one layer
 * at a time, and hands the result to whichever thread owns the layers through readyLayer. The
 * message thread queues loads, clearings and restored takes under queueMutex. The audio thread
 * asks for file-position refills through per-layer atomics, and run() serves queued jobs before
 * those refills. adopt() swaps the staging pointers with the layer's buffers, so the old buffers
 * become the next staging pair, and then sets readyLayer back to -1, which is what lets the loader
 * touch staging again. Between jobs the same thread has LayerTakes encode finished recordings.
 */
#include "LayerLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace revolva
{
LayerLoader::LayerLoader (float* left, float* right, const LoopLayer* layers, LayerTakes& layerTakes)
    : juce::Thread ("revolva file loader"),
      stagingLeft (left),
      stagingRight (right),
      liveLayers (layers),
      takes (layerTakes)
{
    // Each layer has its own reader, and the spare lets load() open a new file before the current
    // reader is replaced.
    for (auto& f : files)
        f = std::make_unique<VELSoundFile>();
    spare = std::make_unique<VELSoundFile>();
    // NaN compares unequal to every float, NaN included, so requestRefill drops nothing until
    // skipRefillAt stores a real position.
    for (auto& skip : skipRefill)
        skip.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
    // Sized for two channels; fill() grows it when a file has more channels.
    block.assign ((size_t) VELSoundFile::framesPerBlock * 2, 0.0f);
    // Started last, once every member run() reads has been set up.
    startThread();
}

// Waits up to 4000 ms for run() to see threadShouldExit between jobs.
LayerLoader::~LayerLoader() { stopThread (4000); }

std::int64_t LayerLoader::framePosition (float frames, float fraction, std::int64_t limit) noexcept
{
    // A restored "filepos" can be any float; NaN and negatives start at 0, huge values at the end.
    const float x = frames * fraction;
    // Written as a negated comparison so that NaN, for which every comparison is false, also
    // returns 0; for example 1000 x 0.25 gives 250, and 1000 x 2 gives the limit.
    if (! (x > 0.0f))
        return 0;
    if (x >= (float) limit)
        return limit;
    return (std::int64_t) x;
}

int LayerLoader::load (int layer, const char* path, std::int64_t startFrame)
{
    if (layer < 0 || layer >= numLayers)
        return -1;
    {
        std::lock_guard<std::mutex> lock (fileMutex);
        // The file is opened into the spare first, so a refused file leaves the layer's reader and
        // path as they were.
        if (spare->open (path) != 0)
            return -1;
        // Under fileMutex, so run() never reads a reader that is being swapped; the old reader,
        // now in spare, is closed at once.
        std::swap (files[layer], spare);
        spare->close();
        paths[layer] = path;
        // The release pairs with the acquire in isFileOpen, so the audio thread sees the new
        // reader before it asks for refills.
        fileOpen[layer].store (true, std::memory_order_release);
    }
    {
        std::lock_guard<std::mutex> lock (queueMutex);
        jobs.push_back ({ Job::fillFromLoad, layer, startFrame });
    }
    // Wakes the thread from its wait instead of letting it sleep out the 1 or 5 ms.
    notify();
    return 0;
}

void LayerLoader::close (int layer)
{
    if (layer < 0 || layer >= numLayers)
        return;
    {
        std::lock_guard<std::mutex> lock (fileMutex);
        // Cleared first, so the audio thread stops asking for refills of a file that is about to
        // close.
        fileOpen[layer].store (false, std::memory_order_release);
        files[layer]->close();
        paths[layer].clear();
    }
    {
        std::lock_guard<std::mutex> lock (queueMutex);
        // The clearing job publishes silence with loaded false, so adopt leaves the layer's
        // writePosition alone.
        jobs.push_back ({ Job::clear, layer });
    }
    notify();
}

void LayerLoader::loadTake (int layer, std::shared_ptr<const TakeCodec::Parsed> take, std::uint64_t generation)
{
    if (layer < 0 || layer >= numLayers || take == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock (queueMutex);
        // The job holds the parsed take alive until run() has decoded it; startFrame is unused for
        // this kind.
        jobs.push_back ({ Job::fillFromTake, layer, -1, std::move (take), generation });
    }
    notify();
}

std::string LayerLoader::attachedPath (int layer) const
{
    if (layer < 0 || layer >= numLayers)
        return {};
    std::lock_guard<std::mutex> lock (fileMutex);
    // Returns a copy taken under the lock, because load and close rewrite paths on the message
    // thread.
    return paths[layer];
}

void LayerLoader::requestRefill (int layer, float position) noexcept
{
    if (! isFileOpen (layer))
        return;
    // The exchange resets the skip, so only the first request after skipRefillAt is compared:
    // after skipRefillAt(l, 0.3), the first request for 0.3 is dropped and a later one for 0.3 is
    // served.
    if (skipRefill[layer].exchange (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed) == position)
        return;
    // The position is stored before the flag is released, so run()'s acquire of the flag sees it;
    // several requests before run() wakes merge into one at the latest position.
    refillPosition[layer].store (position, std::memory_order_relaxed);
    refillWanted[layer].store (true, std::memory_order_release);
}

bool LayerLoader::busy() const noexcept
{
    // Read in the order work moves along (asked for, taken, published, adopted): work that
    // moves on between two reads is then seen at its next stage, never missed in between.
    for (auto& r : refillWanted)
        if (r.load (std::memory_order_acquire))
            return true;
    {
        std::lock_guard<std::mutex> lock (const_cast<std::mutex&> (queueMutex));
        if (! jobs.empty())
            return true;
    }
    // working covers a job taken but not yet published; readyLayer covers published work,
    // including the claimed state -2, until adopt resets it.
    return working.load (std::memory_order_acquire) || readyLayer.load (std::memory_order_acquire) != -1;
}

int LayerLoader::adopt (LoopLayer* layers) noexcept
{
    int l = readyLayer.load (std::memory_order_acquire);
    // Claimed first, so the loader keeps its hands off the staging buffers until they have
    // been swapped in.
    if (l < 0 || ! readyLayer.compare_exchange_strong (l, claimed, std::memory_order_acq_rel))
        return -1;
    LoopLayer& layer = layers[l];
    // Only pointers are swapped, so adoption copies no audio and never waits; the layer's old
    // buffers become the loader's next staging pair.
    std::swap (layer.leftBuffer, stagingLeft);
    std::swap (layer.rightBuffer, stagingRight);
    // The picture goes into the layer's atomics because the message thread reads peaks while
    // blocks run.
    for (int j = 0; j < LoopLayer::numPeaks; ++j)
        layer.peaks[(size_t) j].store (stagingPeaks[j], std::memory_order_relaxed);
    // Only a fill marks the whole buffer as written; a clearing keeps the layer's writePosition.
    if (stagingLoaded)
        layer.writePosition = LoopLayer::layerLength;
    layer.waveDirty.store (1, std::memory_order_relaxed);
    // Reported before readyLayer returns to -1, so the take state has changed before the loader
    // can start on the next content.
    takes.adopted (l, stagingGeneration, stagingTake);
    readyLayer.store (-1, std::memory_order_release);
    return l;
}

void LayerLoader::publish (int layer, bool loaded, std::uint64_t generation, bool isTake)
{
    stagingLoaded = loaded;
    stagingLayer = layer;
    // Files and clearings pass 0 and get a fresh generation; a restored take keeps the one
    // expectRestored recorded, so settleRestored can match it.
    stagingGeneration = generation != 0 ? generation : takes.newGeneration();
    stagingTake = isTake;
    // Last, with release: adopt's acquire then sees every staging field written above.
    readyLayer.store (layer, std::memory_order_release);
}

bool LayerLoader::fillFromTake (const TakeCodec::Parsed& take)
{
    if (! TakeCodec::decode (take, stagingLeft, stagingRight))
        return false;
    std::fill (stagingPeaks, stagingPeaks + LoopLayer::numPeaks, 0.0f);
    // The picture uses the mono mean of both channels with the same bin and peak rule as
    // recording.
    for (int w = 0; w < LoopLayer::layerLength; ++w)
    {
        const int j = peakBin (w);
        stagingPeaks[j] = raisedPeak (stagingPeaks[j], std::fabs ((stagingLeft[w] + stagingRight[w]) * 0.5f));
    }
    return true;
}

void LayerLoader::fill (int layer, std::int64_t position)
{
    VELSoundFile& f = *files[layer];
    f.readPosition = position;
    // Kept so the saved state can name the frame this content starts at and a restore can read
    // from that same frame.
    startOfContent[layer].store (position, std::memory_order_relaxed);
    std::fill (stagingPeaks, stagingPeaks + LoopLayer::numPeaks, 0.0f);
    // The block only ever grows, to channelCount interleaved samples per frame.
    const size_t need = (size_t) VELSoundFile::framesPerBlock * f.channelCount;
    if (block.size() < need)
        block.assign (need, 0.0f);
    const int channels = (int) f.channelCount;
    const int frames = (int) VELSoundFile::framesPerBlock;
    for (int writePosition = 0; writePosition < LoopLayer::layerLength; writePosition += frames)
    {
        f.ReadFloatBlock (block.data());
        for (int k = 0; k < frames; ++k)
        {
            const int w = writePosition + k;
            // Frames are interleaved: channel c of frame k is at k x channels + c, and channels
            // after the second are ignored.
            const float c0 = block[(size_t) (k * channels)];
            float m = c0;
            stagingLeft[w] = c0;
            // A mono file is copied to both sides, and its picture uses that one channel.
            stagingRight[w] = c0;
            if (channels >= 2)
            {
                const float c1 = block[(size_t) (k * channels + 1)];
                stagingRight[w] = c1;
                m = (c0 + c1) * 0.5f;
            }
            const int j = peakBin (w);
            stagingPeaks[j] = raisedPeak (stagingPeaks[j], std::fabs (m));
        }
    }
}

void LayerLoader::run()
{
    while (! threadShouldExit())
    {
        // Finished recordings first, so a host that saves soon after finds their text. A
        // layer whose adoption is pending is about to change: its buffers are left alone.
        takes.encodeFinished (liveLayers, readyLayer.load (std::memory_order_acquire) != -1 ? stagingLayer : -1);

        // The staging layer belongs to the audio thread until it has been adopted.
        if (readyLayer.load (std::memory_order_acquire) != -1)
        {
            // Polls every millisecond until the owning thread has adopted the staging content.
            wait (1);
            continue;
        }

        // Layer -1 marks that no job was taken.
        Job job { Job::clear, -1 };
        {
            std::lock_guard<std::mutex> lock (queueMutex);
            if (! jobs.empty())
            {
                job = jobs.front();
                jobs.pop_front();
                // Set inside the lock, so busy() cannot find the queue empty while a popped job
                // has not yet marked itself as working.
                working.store (true, std::memory_order_release);
            }
        }
        if (job.layer >= 0)
        {
            if (job.kind == Job::fillFromTake)
            {
                if (fillFromTake (*job.take))
                    publish (job.layer, true, job.generation, true);
                else
                    takes.restoreFailed (job.layer, job.generation);
            }
            else if (job.kind == Job::clear)
            {
                std::fill (stagingLeft, stagingLeft + LoopLayer::layerLength, 0.0f);
                std::fill (stagingRight, stagingRight + LoopLayer::layerLength, 0.0f);
                std::fill (stagingPeaks, stagingPeaks + LoopLayer::numPeaks, 0.0f);
                publish (job.layer, false);
            }
            else
            {
                // Held across the whole fill, so load and close on the message thread wait instead
                // of swapping or closing the reader mid-read.
                std::lock_guard<std::mutex> lock (fileMutex);
                VELSoundFile& f = *files[job.layer];
                // The file may have been closed after the job was queued; then nothing is
                // published, and close's own clearing job follows.
                if (f.isOpen)
                {
                    const float p = appliedPosition[job.layer].load (std::memory_order_relaxed);
                    // A saved start is clamped to the file; otherwise "filepos" spans frameCount -
                    // layerLength, so with 1,000,000 frames and p 0.5 the fill starts at 237,856,
                    // and a file shorter than one layer starts at 0.
                    fill (job.layer,
                          job.startFrame >= 0
                              ? std::min (job.startFrame, f.frameCount)
                              : framePosition ((float) (f.frameCount - LoopLayer::layerLength), p, f.frameCount));
                    publish (job.layer, true);
                }
            }
            working.store (false, std::memory_order_release);
            continue;
        }

        bool refilled = false;
        // At most one refill per pass, lowest layer first, so the loop returns to adoption and
        // queued jobs between refills.
        for (int l = 0; l < numLayers && ! refilled; ++l)
        {
            if (! refillWanted[l].load (std::memory_order_acquire))
                continue;
            working.store (true, std::memory_order_release);
            // Cleared before the position is read, so a request that arrives during the fill
            // raises the flag again and is served on a later pass.
            refillWanted[l].store (false, std::memory_order_release);
            std::lock_guard<std::mutex> lock (fileMutex);
            VELSoundFile& f = *files[l];
            if (f.isOpen)
            {
                const float p = refillPosition[l].load (std::memory_order_relaxed);
                // A refill spans the whole file: with 1,000,000 frames, p 0.5 starts at 500,000.
                fill (l, framePosition ((float) f.frameCount, p, f.frameCount));
                publish (l, true);
            }
            working.store (false, std::memory_order_release);
            refilled = true;
        }
        if (! refilled)
            wait (5);
    }
}
} // namespace revolva
