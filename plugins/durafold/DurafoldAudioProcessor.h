#pragma once

#include "AppliedValue.h"
#include "DurafoldGranular.h"
#include "DurafoldParameters.h"
#include "DurafoldPhaseVocoder.h"
#include "DurafoldVoice.h"
#include "LargeBuffer.h"
#include "ShortTimeTransform.h"
#include "VeltraneProcessor.h"

#include <atomic>
#include <cstdint>
#include <vector>

/** durafold: writes the input into a long history that two to eight voices, restarting in
    turn, read back up to 100 times slower, as Hann-windowed grains or through a phase
    vocoder; the voices' sum is mixed with the dry input. The processor keeps the
    parameters, the history and the voice scheduler, and the order of the steps; the two
    renderers (DurafoldGranular.h, DurafoldPhaseVocoder.h) own their voices' state. */
class DurafoldAudioProcessor : public veltrane::VeltraneProcessor
{
public:
    enum ParameterIndex
    {
        stretchParam = 0,
        rateParam,
        bandsParam,
        grainsizeParam,
        shimmerParam,
        grainorpvocParam,
        tempolockParam,
        voicesParam,
        wetdryParam,
        ingainParam,
        outgainParam,
        colorParam,
        windowParam,
        numParams
    };

    enum Meter
    {
        inputLeftMeter = 0,
        inputRightMeter,
        outputLeftMeter,
        outputRightMeter
    };

    static constexpr int historySize = durafold::historySize;
    static constexpr std::int64_t historyMask = durafold::historyMask;
    static constexpr int maxVoices = durafold::maxVoices;
    /** Longest run handled in one pass; longer host blocks are split into runs this long. */
    static constexpr int maxRun = 2048;
    /** Fade ramp capacity: 25 ms at the highest sample rate served. */
    static constexpr int maxFadeLength = 4800;

    DurafoldAudioProcessor();
    ~DurafoldAudioProcessor() override = default;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    juce::AudioProcessorEditor* createEditor() override;

    float normalizedFromScaled (int i, float s) const override;

    /** Seconds the voices may still sound once the input has stopped, at the settings the
        next block applies. Reported by the processing and by prepareToPlay. */
    double tailSeconds() const noexcept;

    /** Engine window kind chosen by the window-shape parameter. */
    static int windowKindFor (float shape) noexcept;

    /** Samples rendered since construction (sample time). */
    std::int64_t getSampleClock() const noexcept { return sampleClock; }
    /** Moves the sample clock and every time taken from it by the same amount, e.g. to run a
        processor as if it had played for hours. Not for use while blocks are processed. */
    void setSampleClock (std::int64_t samples) noexcept;

    /** Peak magnitudes since the last decay (linear, 1 = full scale), indexed by Meter. */
    std::atomic<float> meters[4];
    /** Set while processBlock runs; a re-entered call leaves its buffer untouched. */
    std::atomic<bool> busy { false };

    // What the processing runs on, read-only: for the tests and tools that watch it.
    const veltrane::ShortTimeTransform& vocoderTransform() const noexcept { return transform; }
    const durafold::GranularRenderer& granularRenderer() const noexcept { return granular; }
    const durafold::PhaseVocoderRenderer& vocoderRenderer() const noexcept { return vocoder; }
    const durafold::Voice& voice (int v) const noexcept { return voices[v]; }
    /** History channel c (0 left, 1 right): historySize samples, indexed masked. */
    const float* historyChannel (int c) const noexcept { return history[c].data(); }
    std::int64_t getWriteIndex() const noexcept { return writeIndex; }
    std::int64_t getCurrentVoice() const noexcept { return currentVoice; }
    std::int64_t getVoiceCount() const noexcept { return voiceCount; }
    float getVoiceGain() const noexcept { return voiceGain; }
    float getReadSpeed() const noexcept { return readSpeed; }
    std::int64_t getAnalysisHop() const noexcept { return analysisHop; }
    float getRate() const noexcept { return rate; }
    float getPeriod() const noexcept { return period; }
    /** The rate the voices' times are counted at (44100..192000). */
    float getWorkingSampleRate() const noexcept { return sampleRate; }
    std::int64_t getFadeLength() const noexcept { return fadeLength; }
    /** maxFadeLength values, the first getFadeLength() rising from 0 towards 1. */
    const float* fadeRampValues() const noexcept { return fadeRamp.data(); }

private:
    /** Steps of one run of at most maxRun samples, as if the host had sent it alone. */
    void processRun (float* left, float* right, int n, bool stereo, double tempo) noexcept;
    void applyParameters (double tempo) noexcept;
    void setRate (float p) noexcept;
    void writeInput (const float* left, const float* right, int n, bool stereo, float* peaks) noexcept;
    void restartVoice (std::int64_t v, std::int64_t w, std::int64_t time) noexcept;
    durafold::History historyView() const noexcept { return { { history[0].data(), history[1].data() } }; }
    /** Host tempo for this block, or the last usable one (0 if none yet). */
    double currentTempo();

    // The vocoder's size, hop N/8 and windows; overlap-adding at hop N/8 from the start, so a
    // "bands" value that keeps N = 1024 does not leave the windows scaled for N/4.
    veltrane::ShortTimeTransform transform { false, 3,
                                             windowKindFor (durafold::parameterTable()[windowParam].initial) };
    float sampleRate = 44100.0f;             // Hz, 44100..192000
    veltrane::LargeVector<float> history[2]; // left, right: historySize samples each
    std::int64_t writeIndex = 0;             // next history index to write, unmasked
    float voicePhase = 0.0f;                 // 0..voiceCount, one unit per voice period
    float phaseIncrement = 0.0f;             // voice phase per sample (rate / sample rate)
    float period = 0.0f;                     // samples between two voice restarts
    float rate = 1.0f;                       // voice restarts per second
    std::int64_t currentVoice = 0;           // voice most recently restarted
    std::int64_t voiceCount = 4;             // 2..8
    float voiceGain = 0.707f;                // sqrt(1 / voiceCount)
    float readSpeed = 1.0f;                  // history samples per output sample (1 / stretch)
    std::int64_t analysisHop = 128;          // H: history samples per vocoder hop, 1..N
    float segmentFactor = 0.5f;              // segment length in voice periods
    float dryInputGain = 1.0f;               // linear, on the input and the dry path
    float dryOutputGain = 1.0f;              // linear, on the dry path only
    std::int64_t fadeLength = 0;             // F: samples of the segment fades
    std::vector<float> fadeRamp;             // maxFadeLength values, F used, rising 0 towards 1
    std::vector<float> dry[2];               // the current run's input, maxRun samples each
    durafold::Voice voices[maxVoices];
    durafold::GranularRenderer granular;
    durafold::PhaseVocoderRenderer vocoder;
    double lastKnownTempo = 0.0; // bpm, 0 until the host has given a usable tempo

    // Values the processing last acted on; unset at construction so the first block applies all.
    veltrane::AppliedValue appliedBands, appliedVoices, appliedRate, appliedWindow;
    float grainLength = 0.0f; // samples, from the grainsize parameter as applied
    float shimmer = 0.0f;     // shimmer parameter as applied, kept in 0..1
    float wetMix = 0.5f;      // wetdry parameter as applied
    bool vocoderMode = false;
    std::int64_t sampleClock = 0;
};
