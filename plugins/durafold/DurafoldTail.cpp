// How long durafold's voices can still sound once the input has stopped, from its voice
// scheduler: every voice restarts at the newest input once per cycle of voice-count periods
// and reads the history slower than time passes, so a voice that restarted shortly before
// the input stopped still plays that input for a while.

#include "DurafoldAudioProcessor.h"
#include "DurafoldParameters.h"
#include "TransformSize.h"

#include <algorithm>
#include <cmath>

double DurafoldAudioProcessor::tailSeconds() const noexcept
{
    // The settings as the next run applies them (see applyParameters).
    auto value = [this] (int i) {
        const float p = param (i);
        return std::isfinite (p) ? p : durafold::parameterTable()[i].initial;
    };
    const double sr = sampleRate;
    const double voicesNow = std::clamp (std::floor (6.0 * value (voicesParam) + 2.0), 2.0, (double) maxVoices);
    const double restarts = std::clamp (std::pow (10.0, 1.20412 * value (rateParam) - 0.60206), 1.0e-3, 1.0e5);
    const double voicePeriod = sr / restarts;
    const double speed = std::clamp (1.0 / std::pow (10.0, 2.0 * (double) value (stretchParam)), 0.0, 8.0);
    // After this long every history sample was written after the input stopped.
    const double historyLength = (double) historySize;

    double samples = 0.0;
    if (value (grainorpvocParam) >= 0.5f)
    {
        const double n = std::max (transform.fftSize, veltrane::transformSizeForBands (value (bandsParam)));
        const double g = n / 8.0;
        const double h = std::max (1.0, std::floor (speed * g));
        const double vocoderSpeed = h / g;
        // History samples of one segment: the span a voice reads between two restarts.
        const double segment = std::min (voicesNow * 0.5, vocoderSpeed * voicesNow) * voicePeriod;
        // A voice restarted x before the input stopped starts N behind it and reads input for
        // min (segment, x + N) / speed; the latest end over every x:
        const double reading = std::min (segment / vocoderSpeed - std::max (0.0, segment - n), historyLength);
        // The last input sample stays in the analysis frame for N / speed more, the frame's
        // overlap-add spans N, and each read and each output waits up to a hop.
        samples = reading + n / vocoderSpeed + n + 2.0 * g;
    }
    else
    {
        const double length = std::min ((double) std::pow (10.0f, 2.0f * value (grainsizeParam) - 1.5f) * sr, 1.0e9);
        const double g = length / 8.0;
        const double shimmerNow = std::clamp ((double) value (shimmerParam), 0.0, 1.0);
        // A grain reads at a fixed distance behind the input, so one started d behind it
        // sounds until d after the input stopped. Grains start at least floor (g) + 1 apart,
        // and, when all eight slots are busy, at most (1 + shimmer / 8) g + 1 apart; each moves
        // the voice's reading on by speed x g, less up to a sample. Over one cycle of the
        // voices the distance thus grows by at most this much per grain:
        const double spacing = g * (1.0 + shimmerNow / 8.0) + 1.0;
        const double growth = std::max (0.0, spacing - (speed * g - 1.0));
        const double grains = voicesNow * voicePeriod / (std::floor (g) + 1.0) + 1.0;
        // The first grain of a cycle starts a grain hop after the restart, delayed by up to
        // shimmer x g.
        samples = std::min (grains * growth + (2.0 + shimmerNow) * g + 1.0, historyLength);
    }
    const double hostRate = getSampleRate() > 0.0 ? getSampleRate() : sr;
    return samples / hostRate;
}
