#pragma once

#include "ProcessorRig.h"
#include "QuorrelAudioProcessor.h"

#include <cstdint>
#include <vector>

namespace veltrane::testing
{
/** Runs a whole signal through a quorrel processor on every channel, in blocks of the given
    size (the suite's processor rig, at 48 kHz without prepareToPlay); channel 0's output. */
inline std::vector<float> run (QuorrelAudioProcessor& q, const std::vector<float>& in, int block, int channels = 2)
{
    ProcessorRig rig (q, channels, block, 48000.0, false);
    return rig.run ((int) in.size(), mono ([&in] (std::int64_t t) { return in[(size_t) t]; }));
}
} // namespace veltrane::testing
