#pragma once

#include <clap/stream.h>
#include <juce_core/juce_core.h>

#include <optional>

namespace veltrane::clap
{
/** Writes every byte to the host's stream (hosts may take a little at a time). */
bool writeWhole (const clap_ostream_t& stream, const juce::MemoryBlock& bytes);

/** Reads the host's stream to its end; nothing on a read error. At most `limit` bytes:
    more is no state of the suite's. */
std::optional<juce::MemoryBlock> readWhole (const clap_istream_t& stream, size_t limit);
} // namespace veltrane::clap
