// Loading sound files into layers: the file position, loads before the first block and while the host is not
// processing, and the files the library reads.
#include "RevolvaRig.h"
#include "SoxFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

using namespace veltrane::testing;
using revolva::LoopLayer;
using P = RevolvaAudioProcessor;

TEST (RevolvaLoading, FilePositionPicksTheSpanAndRefillsInTheBackground)
{
    TempFile file ("long.wav", indexedWave (1000000));
    RevolvaRig r;
    r.p->setParameter (P::filepos1Param, 1.0f);
    r.block (64);
    ASSERT_EQ (r.p->loadSoundFile (0, file.path), 0);
    ASSERT_TRUE (r.settleFiles());
    const LoopLayer& layer = r.layer (0);
    EXPECT_EQ (layer.leftBuffer[0], frameValue (475712));
    EXPECT_EQ (layer.leftBuffer[LoopLayer::layerMask], frameValue (999999));
    EXPECT_EQ (layer.rightBuffer[LoopLayer::layerMask], frameValue (999999));
    EXPECT_EQ (layer.peaks[287].load(), frameValue (999999));
    EXPECT_TRUE (r.p->isLayerFileOpen (0));

    r.p->setParameter (P::filepos1Param, 0.5f);
    ASSERT_TRUE (r.settleFiles());
    EXPECT_EQ (layer.leftBuffer[0], frameValue (500000));
    EXPECT_EQ (layer.leftBuffer[499999], frameValue (999999));
    EXPECT_EQ (layer.leftBuffer[500000], 0.0f);

    r.p->setParameter (P::filepos1Param, 1.0f);
    ASSERT_TRUE (r.settleFiles());
    for (int i = 0; i < LoopLayer::layerLength; i += 997)
        ASSERT_EQ (layer.leftBuffer[i], 0.0f);

    // A refused file leaves the layer and its file as they were.
    r.p->setParameter (P::filepos1Param, 0.0f);
    ASSERT_TRUE (r.settleFiles());
    TempFile bad ("bad.wav", Bytes (100, 0));
    EXPECT_EQ (r.p->loadSoundFile (0, bad.path), -1);
    EXPECT_EQ (r.p->loadSoundFile (0, "/nonexistent/file.wav"), -1);
    ASSERT_TRUE (r.settleFiles());
    EXPECT_EQ (layer.leftBuffer[5], frameValue (5));
    EXPECT_TRUE (r.p->isLayerFileOpen (0));

    // Stereo files fill both channels; clearing empties the layer and detaches the file.
    Bytes stereo;
    for (int i = 0; i < 100; ++i)
    {
        le16 (stereo, 0x2000);
        le16 (stereo, 0x6000);
    }
    TempFile two ("two.wav", wave (2, 16, stereo));
    ASSERT_EQ (r.p->loadSoundFile (2, two.path), 0);
    ASSERT_TRUE (r.settleFiles());
    EXPECT_EQ (r.layer (2).leftBuffer[99], 0.25f);
    EXPECT_EQ (r.layer (2).rightBuffer[99], 0.75f);
    EXPECT_EQ (r.layer (2).leftBuffer[100], 0.0f);
    EXPECT_EQ (r.layer (2).peaks[0].load(), 0.5f);
    r.layer (2).waveDirty = 0;
    r.p->closeFile (2);
    ASSERT_TRUE (r.settleFiles());
    EXPECT_EQ (r.layer (2).leftBuffer[99], 0.0f);
    EXPECT_EQ (r.layer (2).rightBuffer[99], 0.0f);
    EXPECT_EQ (r.layer (2).peaks[0].load(), 0.0f);
    EXPECT_EQ (r.layer (2).waveDirty.load(), 1);
    EXPECT_FALSE (r.p->isLayerFileOpen (2));
    EXPECT_EQ (r.layer (0).leftBuffer[5], frameValue (5)); // other layers untouched
}

TEST (RevolvaLoading, LoadLayerFileNowHoldsTheFileOnReturn)
{
    // A 440 Hz tone the renderer might load before its first block.
    Bytes data;
    for (int i = 0; i < 48000; ++i)
        le16 (data, (std::uint32_t) (std::int16_t) std::lround (
                        12000.0 * std::sin (2.0 * 3.141592653589793 * 440.0 * i / 48000.0))
                        & 0xFFFFu);
    TempFile tone ("tone.wav", wave (1, 16, data, 48000));
    TempFile bad ("bad.wav", Bytes (64, 1));

    RevolvaRig r (2, 512); // prepared, no block yet
    veltrane::LayerFileTarget& target = *r.p;
    EXPECT_EQ (target.getNumLayers(), 4);
    ASSERT_TRUE (target.loadLayerFileNow (1, juce::File (tone.path)));
    const LoopLayer& layer = r.layer (1);
    EXPECT_NEAR (layer.leftBuffer[12], 12000.0f / 32768.0f * std::sin (2.0f * 3.14159265f * 440.0f * 12.0f / 48000.0f),
                 1e-4f);
    EXPECT_EQ (layer.leftBuffer[48000], 0.0f);
    EXPECT_GT (layer.peaks[0].load(), 0.3f);

    EXPECT_FALSE (target.loadLayerFileNow (1, juce::File (bad.path)));
    EXPECT_FALSE (target.loadLayerFileNow (4, juce::File (tone.path)));
    EXPECT_FALSE (target.loadLayerFileNow (0, juce::File ("/nonexistent/tone.wav")));
    EXPECT_NE (layer.leftBuffer[12], 0.0f);

    // Played, it sounds.
    r.p->setParameter (P::play1Param + 1, 1.0f);
    r.p->setParameter (P::attackParam, 0.0f);
    float peak = 0.0f;
    for (int k = 0; k < 40; ++k)
    {
        r.block (512);
        for (int i = 0; i < 512; ++i)
            peak = std::max (peak, std::fabs (r.buffer.getSample (0, i)));
    }
    EXPECT_GT (peak, 0.05f);

    // With blocks running on another thread the audio thread takes the file up.
    std::atomic<bool> running { true };
    std::thread audio ([&r, &running] {
        while (running.load())
            r.block (256);
    });
    ASSERT_TRUE (target.loadLayerFileNow (3, juce::File (tone.path)));
    EXPECT_NE (r.layer (3).leftBuffer[12], 0.0f);
    running.store (false);
    audio.join();
}

TEST (RevolvaLoading, ChosenAndClearedLayersArriveWhileTheHostIsNotProcessing)
{
    // A host that stopped calling processBlock (transport stopped, plug-in bypassed): the
    // message thread takes loads and clearings up itself, one layer after the other.
    TempFile file ("ramp.wav", indexedWave (20000));
    RevolvaRig r;
    r.block (64);
    ASSERT_EQ (r.p->loadSoundFile (0, file.path), 0);
    ASSERT_EQ (r.p->loadSoundFile (2, file.path), 0);
    ASSERT_TRUE (adoptWhileIdle (*r.p));
    for (int l : { 0, 2 })
    {
        EXPECT_EQ (r.layer (l).leftBuffer[7], frameValue (7));
        EXPECT_GT (r.layer (l).peaks[0].load(), 0.0f);
        EXPECT_EQ (r.layer (l).waveDirty.load(), 1);
    }
    EXPECT_EQ (r.layer (1).leftBuffer[7], 0.0f);

    r.p->closeFile (0);
    ASSERT_TRUE (adoptWhileIdle (*r.p));
    EXPECT_EQ (r.layer (0).leftBuffer[7], 0.0f);
    EXPECT_EQ (r.layer (0).peaks[0].load(), 0.0f);
    EXPECT_EQ (r.layer (2).leftBuffer[7], frameValue (7));

    // While blocks run, the message thread leaves the adoption to them. (A block first: the
    // idle time before this load counted already, so an adoption ahead of it was right.)
    ASSERT_EQ (r.p->loadSoundFile (1, file.path), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (r.p->isFileWorkPending() && std::chrono::steady_clock::now() < deadline)
    {
        r.block (64);
        const auto lastBlock = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        if (r.p->adoptLoadedLayerIfIdle())
        {
            EXPECT_GE (std::chrono::steady_clock::now() - lastBlock, std::chrono::milliseconds (100));
        }
    }
    EXPECT_EQ (r.layer (1).leftBuffer[7], frameValue (7));
}

TEST (RevolvaLoading, BlocksStartingDuringAnAdoptionNeverSeeAHalfSwappedLayer)
{
    // An audio thread that runs bursts of blocks with pauses long enough for the message
    // thread to step in, while that thread loads and clears layers and adopts when idle.
    // Nothing may hang or be lost, every block's output stays sane, and the thread
    // sanitizer build sees no unordered access to a layer.
    TempFile file ("ramp.wav", indexedWave (LoopLayer::layerLength));
    RevolvaRig r (2, 256);
    r.p->setParameter (P::attackParam, 0.0f);
    r.p->setParameter (P::stretchParam, 0.0f);
    r.block (256);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, badBlocks { 0 };
    std::thread audio ([&] {
        std::uint32_t seed = 5;
        while (running.load())
        {
            seed = seed * 1664525u + 1013904223u;
            const int burst = 1 + (int) (seed >> 28);
            for (int k = 0; k < burst; ++k)
            {
                r.block (256);
                ++blocks;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        if (! std::isfinite (r.buffer.getSample (c, i)) || std::fabs (r.buffer.getSample (c, i)) > 1.0f)
                            ++badBlocks;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds ((seed >> 20) % 3 == 0 ? 130 : 1));
        }
    });
    bool loaded[4] {};
    int messageAdoptions = 0;
    for (int round = 0; round < 30; ++round)
    {
        const int l = round % 4;
        loaded[l] = round % 3 != 2;
        if (loaded[l])
            ASSERT_EQ (r.p->loadSoundFile (l, file.path), 0);
        else
            r.p->closeFile (l);
        r.p->setParameter (P::play1Param + l, round % 2 == 0 ? 1.0f : 0.0f);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (r.p->isFileWorkPending() && std::chrono::steady_clock::now() < deadline)
        {
            messageAdoptions += r.p->adoptLoadedLayerIfIdle() ? 1 : 0;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
        ASSERT_FALSE (r.p->isFileWorkPending()) << "round " << round;
        std::this_thread::sleep_for (std::chrono::milliseconds (round * 37 % 150));
    }
    running.store (false);
    audio.join();
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (messageAdoptions, 0);
    EXPECT_EQ (badBlocks.load(), 0);
    // Each layer ends as its last request left it.
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ (r.layer (l).leftBuffer[9], loaded[l] ? frameValue (9) : 0.0f) << "layer " << l;
}

TEST (RevolvaLoading, FilesTheLibraryReadsFollowTheSameFilePositionRules)
{
    // 12 s: longer than a layer, so "filepos" picks the span.
    SoxFolder sox;
    const std::string aiff =
        sox.make ("long.aiff", "-n -r 48000 -c 2 -b 24 {out} synth 12 sine 110:880 sine 300 gain -6");
    ASSERT_FALSE (aiff.empty()) << "sox is needed (tools/deps.sh installs it)";
    const std::string flac = sox.convert (aiff, "long.flac", "");
    ASSERT_FALSE (flac.empty());
    Bytes damagedBytes { 'f', 'L', 'a', 'C' };
    damagedBytes.resize (100, 0x11);
    TempFile damaged ("damaged.flac", damagedBytes);

    RevolvaRig r;
    r.p->setParameter (P::filepos1Param, 0.5f);
    r.p->setParameter (P::filepos1Param + 1, 0.5f);
    r.block (64);
    ASSERT_EQ (r.p->loadSoundFile (0, aiff), 0);
    ASSERT_EQ (r.p->loadSoundFile (1, flac), 0);
    ASSERT_TRUE (r.settleFiles());
    const auto sameLayers = [&r] {
        for (int i = 0; i < LoopLayer::layerLength; ++i)
            if (r.layer (0).leftBuffer[i] != r.layer (1).leftBuffer[i]
                || r.layer (0).rightBuffer[i] != r.layer (1).rightBuffer[i])
                return i;
        return -1;
    };
    EXPECT_NE (r.layer (1).leftBuffer[1000], 0.0f);
    EXPECT_EQ (sameLayers(), -1);

    // A refill from another position, and a damaged file that changes nothing.
    r.p->setParameter (P::filepos1Param, 0.875f);
    r.p->setParameter (P::filepos1Param + 1, 0.875f);
    ASSERT_TRUE (r.settleFiles());
    EXPECT_EQ (sameLayers(), -1);
    EXPECT_EQ (r.p->loadSoundFile (1, damaged.path), -1);
    ASSERT_TRUE (r.settleFiles());
    EXPECT_EQ (sameLayers(), -1);
    EXPECT_TRUE (r.p->isLayerFileOpen (1));
}
