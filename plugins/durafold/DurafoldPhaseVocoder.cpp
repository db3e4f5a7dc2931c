/*
 * Renders the phase-vocoder voices: render pays out each voice's overlap-add output G = N / 8
 * samples at a time and calls runHop whenever a hop's worth has been emitted. runHop advances both
 * rotations, reads H new history samples per channel into a sliding analysis frame (analyse),
 * rescales the bins' phases by G / H in the bin kernel and overlap-adds the resynthesised frame
 * (propagateAndSynthesise). Left and right of a voice share one hop position and one read
 * position, so both channels analyse the same history span. The voice's read position moves on by
 * H after each hop.
 */
#include "DurafoldPhaseVocoder.h"

#include "DurafoldBinKernel.h"
#include "PeakMeter.h"
#include "RotatedFrames.h"
#include "ShortTimeTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
/** Reads the history from r on into fresh[0..count), each sample as the segment [s, e)
    plays it: silent from its end on, faded in over its first F samples and out over its
    last F. */
inline void readSegment (const float* h, std::int64_t s, std::int64_t e, const float* ramp, std::int64_t F,
                         std::int64_t r, float* fresh, int count) noexcept
{
    for (int i = 0; i < count; ++i, ++r)
    {
        // Past the segment's end the frame is fed silence rather than whatever the history holds
        // there.
        if (r >= e)
        {
            fresh[i] = 0.0f;
            continue;
        }
        const float x = h[r & durafold::historyMask];
        const std::int64_t in = r - s;
        const std::int64_t out = e - r; // >= 1 here
        // The fade-in takes precedence; a sample before s (in < 0) passes unfaded unless it is
        // within F of the end. Example: F = 4, e = 100, r = 98 gives out = 2, so x x ramp[2].
        fresh[i] = in >= 0 && in < F ? x * ramp[in] : out < F ? x * ramp[out] : x;
    }
}
} // namespace

namespace durafold
{
PhaseVocoderRenderer::PhaseVocoderRenderer()
{
    for (auto& p : polarBuffers)
        p.assign ((size_t) (2 * polarPlane), 0.0f);
    peakScratch.assign ((size_t) polarPlane, 0);
}

void PhaseVocoderRenderer::reset() noexcept
{
    for (auto& p : polarBuffers)
        std::fill (p.begin(), p.end(), 0.0f);
    for (auto& voice : states)
        for (auto& s : voice)
            s.clear();
}

void PhaseVocoderRenderer::render (float* left, float* right, int n, bool stereo,
                                   veltrane::ShortTimeTransform& transform, const History& history, Voice* voices,
                                   int voiceCount, const VocoderSettings& settings, float* outputPeaks) noexcept
{
    const std::int64_t G = transform.fftSize() / 8;
    std::fill (left, left + n, 0.0f);
    if (stereo)
        std::fill (right, right + n, 0.0f);

    const float gain = settings.voiceGain;
    for (int v = 0; v < voiceCount; ++v)
    {
        auto& voice = voices[v];
        auto& l = states[v][0];
        auto& r = states[v][1];
        int b = 0;
        int remaining = n;
        while (remaining > 0)
        {
            const std::int64_t c = l.hopPosition;
            // A hop position at or past G (e.g. after the transform shrank) forces a hop first;
            // runHop resets the position to 0, so the loop then emits.
            if (c >= G)
            {
                runHop (transform, history, voice, v, stereo, settings);
                continue;
            }
            // Emits at most up to the hop boundary. Example: G = 256, c = 200, remaining = 100
            // gives K = 56, a hop, then 44 more samples on the next pass.
            const int K = (int) std::min<std::int64_t> (remaining, G - c);
            const float* outL = l.output.data() + c;
            for (int i = 0; i < K; ++i)
            {
                left[b + i] += outL[i] * gain;
                // The peak follows the sum of voices so far, not each voice alone.
                veltrane::raisePeak (outputPeaks[0], left[b + i]);
            }
            if (stereo)
            {
                const float* outR = r.output.data() + c;
                for (int i = 0; i < K; ++i)
                {
                    right[b + i] += outR[i] * gain;
                    veltrane::raisePeak (outputPeaks[1], right[b + i]);
                }
            }
            // The left state's position drives both channels, so the right one is kept equal to
            // it.
            l.hopPosition = r.hopPosition = c + K;
            if (c + K == G)
                runHop (transform, history, voice, v, stereo, settings);
            remaining -= K;
            b += K;
        }
    }
}

void PhaseVocoderRenderer::analyse (veltrane::ShortTimeTransform& transform, const float* h, const Voice& voice,
                                    VocoderState& state, int ch, std::int64_t r,
                                    const VocoderSettings& settings) noexcept
{
    const int N = transform.fftSize();
    const auto H = (int) settings.analysisHop;
    float* frame = state.frame.data();
    // Slides the frame H samples older; the newest H samples are then read in at its end, so the
    // frame always holds the last N samples read for this voice.
    std::memmove (frame, frame + H, sizeof (float) * (size_t) (N - H));
    float* fresh = frame + (N - H);
    readSegment (h, voice.segmentStart, voice.segmentEnd, settings.fadeRamp, settings.fadeLength, r, fresh, H);
    veltrane::windowRotated (frame, transform.analysisWindow, 1.0f, (int) state.analysisRotation, N,
                             transform.fftInput[ch]);
    transform.forwardTransform (transform.fftInput[ch], transform.spectrum[ch]);
}

void PhaseVocoderRenderer::propagateAndSynthesise (veltrane::ShortTimeTransform& transform, VocoderState& state, int ch,
                                                   float ratio) noexcept
{
    const int N = transform.fftSize();
    float* magnitude = polarBuffers[ch].data();
    const BinPlanes bins {
        magnitude,          magnitude + polarPlane, state.lastPhase.data(), state.runningPhase.data(),
        state.fresh.data(), peakScratch.data()
    };
    // N is a power of two, so the mask gives the difference mod N even when it is negative.
    const auto rotationStep = (int) ((state.synthesisRotation - state.analysisRotation) & (N - 1));
    propagateBins (transform.spectrum[ch], N, ratio, rotationStep, bins, transform.outputSpectrum[ch]);
    float* t = transform.timeBuffer[ch];
    transform.inverseTransform (transform.outputSpectrum[ch], t);
    veltrane::overlapAddRotated (t, transform.synthesisWindow, 1.0f, (int) state.synthesisRotation, N,
                                 state.output.data());
}

void PhaseVocoderRenderer::runHop (veltrane::ShortTimeTransform& transform, const History& history, Voice& voice, int v,
                                   bool stereo, const VocoderSettings& settings) noexcept
{
    const int N = transform.fftSize();
    const std::int64_t mask = N - 1;
    const int G = N / 8;
    const std::int64_t H = settings.analysisHop;
    const int channels = stereo ? 2 : 1;
    auto& voiceStates = states[v];

    // Both channels restart their hop even in mono, where only the left state's rotations advance.
    voiceStates[0].hopPosition = voiceStates[1].hopPosition = 0;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& s = voiceStates[ch];
        s.analysisRotation = (s.analysisRotation + H) & mask;
        s.synthesisRotation = (s.synthesisRotation + G) & mask;
        // Shifts out the G samples just emitted before the new frame is added.
        veltrane::advanceByHop (s.output.data(), N, G);
    }

    const std::int64_t r = voice.readPosition;
    for (int ch = 0; ch < channels; ++ch)
        analyse (transform, history.channel[ch], voice, voiceStates[ch], ch, r, settings);

    // Example: N = 2048 gives G = 256; with H = 128 the ratio is 2, so each analysed hop is played
    // over twice as many samples.
    const float ratio = (float) G / (float) H;
    for (int ch = 0; ch < channels; ++ch)
        propagateAndSynthesise (transform, voiceStates[ch], ch, ratio);

    voice.readPosition = r + H;
}
} // namespace durafold
