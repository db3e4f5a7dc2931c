#pragma once

#include "AppliedValue.h"
#include "BeatClock.h"
#include "LargeBuffer.h"
#include "LayerEnvelopes.h"
#include "LayerFileTarget.h"
#include "LayerLoader.h"
#include "LayerTakes.h"
#include "LoopLayer.h"
#include "PeakMeter.h"
#include "StretchKernel.h"
#include "VeltraneProcessor.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

/** revolva: four loop layers, each recorded from the input or loaded from a sound file,
    played as a beat-quantised loop through its own phase vocoder (transposed by its
    pitch, stretched by the common stretch factor) under an attack/release envelope that
    MIDI notes or the play switches open and close. The output is the sum of the layers. */
class RevolvaAudioProcessor : public veltrane::VeltraneProcessor, public veltrane::LayerFileTarget
{
public:
    enum ParameterIndex
    {
        stretchParam = 0,
        bandsParam = 1,
        attackParam = 2,
        releaseParam = 3,
        bpmParam = 4,
        bpmlockParam = 5,
        layerParam = 6,
        play1Param = 7,
        record1Param = 11,
        file1Param = 15,
        pitch1Param = 19,
        start1Param = 23,
        end1Param = 27,
        gain1Param = 31,
        filepos1Param = 35,
        ingainParam = 39,
        outgainParam = 40,
        colorParam = 41,
        numParams = 42
    };

    static constexpr int numLayers = 4;
    /** Longest a save waits for the loader to encode a take that has just finished (ms). */
    static constexpr int takeWaitMs = 10000;

    RevolvaAudioProcessor();
    ~RevolvaAudioProcessor() override;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    juce::AudioProcessorEditor* createEditor() override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** Each layer holding a file saves its path and the file frame its content starts at
        ("layerfile1", "layerstart1", ...); after those, each layer holding a take (a finished
        recording, or one restored) saves its samples ("layertake1", ... : TakeCodec's text).
        A layer that is recording saves no take. A take that has just finished is waited for
        until the loader thread has encoded it; later saves reuse its text. */
    std::vector<veltrane::StateFormat::Extra> extraState() const override;
    std::vector<juce::String> extraStateNames() const override;
    /** A preset chosen on the panel leaves what plays, records and is loaded as it is. */
    bool presetLeavesAlone (int i) const override
    {
        return (i >= play1Param && i < pitch1Param) || (i >= filepos1Param && i < ingainParam);
    }
    /** Loads the saved files as a user's choice would, from the saved start; a file that is
        missing or refused leaves its layer empty and its file switch off, and is named in
        fileProblem(). Saved takes are decoded on the loader thread and reach their layers as
        a loaded file does; a take that is damaged leaves its layer as it was. Layers the
        state names nothing for keep what they hold. */
    void restoreExtraState (const std::vector<juce::String>& texts) override;

    float scaledFromNormalized (int i, float p) const override;

    // Layer files, message thread.
    /** Loads the sound file at path into layer (0..3): 0 when the file is accepted (its
        audio reaches the layer between two blocks shortly after), -1 when it cannot be
        opened or is refused; the layer then keeps what it had. */
    int loadSoundFile (int layer, const juce::String& path);
    /** Clears a layer's audio and picture and detaches its file. */
    void closeFile (int layer);

    /** Loads a sound file into a layer (0..3) and returns once the layer holds it; false
        when it is refused (the layer unchanged) or takes longer than a minute. While blocks
        are being processed the audio thread adopts the file at its next block; with no
        audio running (an offline renderer before its first block) it is adopted here. */
    bool loadLayerFileNow (int layer, const juce::File& file) override;
    int getNumLayers() const override { return numLayers; }
    bool waitForLayerFiles() override;
    juce::String layerFileProblem() const override { return fileProblem(); }
    /** Message thread: when no block has run for a while (a host that stopped processing),
        moves a finished load, clearing or refill into its layer; true when one was moved.
        Blocks that start meanwhile are skipped silently rather than kept waiting. */
    bool adoptLoadedLayerIfIdle();
    /** The last file that could not be loaded ("not found: name" or "cannot read: name"),
        empty when there is none; and a count that grows with each new one. Message thread
        or host threads, never the audio thread. */
    juce::String fileProblem() const;
    int fileProblemCount() const noexcept { return problemCount.load (std::memory_order_relaxed); }
    /** Records a file that could not be loaded for the editor to show. */
    void reportFileProblem (const juce::String& path, bool missing);
    /** True while a load, clearing or refill has not yet reached its layer. */
    bool isFileWorkPending() const noexcept { return loader.busy(); }
    bool isLayerFileOpen (int layer) const noexcept { return loader.isFileOpen (layer); }
    /** What each layer holds for the saved state, and its takes' texts. */
    const revolva::LayerTakes& layerTakes() const noexcept { return takes; }

    /** Moves the clocks, e.g. to check long sessions: sampleClock (samples) and
        beatPosition (beats). Not for use while the audio thread runs. */
    void setClocks (std::int64_t samples, double beats) noexcept;
    /** Seconds the output may still sound on its own: infinity while a layer is held open (it
        loops until released), the release time otherwise. */
    double tailSeconds() const noexcept;

    /** A layer's audio, loop region and timing (the audio thread's while blocks run; the
        editor reads its picture). */
    revolva::LoopLayer& layer (int index) noexcept { return layers[index]; }
    const revolva::LoopLayer& layer (int index) const noexcept { return layers[index]; }
    /** The parts the processing runs, as it left them (for inspection between blocks). */
    const revolva::BeatClock& beatClock() const noexcept { return clock; }
    const revolva::LayerEnvelopes& envelopes() const noexcept { return layerEnvelopes; }
    const revolva::StretchKernel& stretchKernel() const noexcept { return kernel; }
    /** The value of parameter i as the processing last acted on it. */
    float appliedValue (int i) const noexcept { return lastApplied[i].value(); }

protected:
    void messageThreadTick() override { adoptLoadedLayerIfIdle(); }

private:
    /** The block's steps in their order (audio thread, layers owned). */
    void processLayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    void handleMidi (const juce::MidiBuffer& midi, std::int64_t now) noexcept;
    void updateTransformSize() noexcept;
    void loopRegions() noexcept;
    void gains() noexcept;
    void updateEnvelopeTimes() noexcept;
    void playSwitches (std::int64_t now) noexcept;
    void updateStretch() noexcept;
    void updateTempo() noexcept;
    void recordLayers (const juce::AudioBuffer<float>& buffer, int n) noexcept;
    void layerSettings (int index) noexcept;
    void playLayers (float* out0, float* out1, int n) noexcept;

    revolva::LoopLayer layers[numLayers];
    revolva::BeatClock clock;
    revolva::LayerEnvelopes layerEnvelopes;
    revolva::StretchKernel kernel;
    veltrane::AppliedValue lastApplied[numParams]; // normalized value of each parameter when last acted on
    float inputGain = 1.0f;                        // linear factor on the input meters
    float outputGain = 1.0f;                       // linear factor on every layer's output
    // Decaying peaks of the input and output (linear, 1 = full scale); the meters show them.
    veltrane::StereoPeak inputPeaks, outputPeaks;
    double currentSampleRate = 44100.0;
    static constexpr int levelChunk = 256;
    float levels[levelChunk] {}; // envelope levels of a stretch of the block, for the kernel

    veltrane::LargeVector<float> pool; // 5 x 2 x layerLength floats: four layers and the staging pair
    std::atomic<bool> stateRestored { false };
    // Who may touch the layers' buffers: the audio thread for a block, or the message
    // thread for an adoption while no blocks run. Neither ever waits for the other.
    enum LayerOwner
    {
        layersFree,
        layersInBlock,
        layersAdopting
    };
    std::atomic<int> layerOwner { layersFree };
    std::atomic<std::int64_t> blocksProcessed { 0 };
    // Message thread: blocks counted at the last look, and when that count last moved (ms).
    std::int64_t blocksSeen = -1;
    juce::uint32 blocksSeenAt = 0;
    mutable std::mutex problemMutex; // message and host threads
    juce::String problem;            // under problemMutex
    std::atomic<int> problemCount { 0 };
    revolva::LayerTakes takes; // before the loader, which uses it
    revolva::LayerLoader loader;
};
