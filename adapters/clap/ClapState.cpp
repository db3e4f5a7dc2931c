/*
 * Moves saved state between memory and the host's CLAP streams: writing loops until every byte is
 * taken, and reading collects chunks until the stream ends, giving nothing on a read error or past
 * the limit.
 */
#include "ClapState.h"

namespace veltrane::clap
{
bool writeWhole (const clap_ostream_t& stream, const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    size_t done = 0;
    while (done < bytes.getSize())
    {
        const int64_t n = stream.write (&stream, data + done, bytes.getSize() - done);
        // A zero count fails too, so a stream that stops taking bytes cannot loop forever.
        if (n <= 0)
            return false;
        done += (size_t) n;
    }
    return true;
}

std::optional<juce::MemoryBlock> readWhole (const clap_istream_t& stream, size_t limit)
{
    juce::MemoryOutputStream collected;
    char chunk[4096];
    for (;;)
    {
        const int64_t n = stream.read (&stream, chunk, sizeof (chunk));
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        // Checked before appending, so at most `limit` bytes are ever held.
        if (collected.getDataSize() + (size_t) n > limit)
            return std::nullopt;
        collected.write (chunk, (size_t) n);
    }
    return collected.getMemoryBlock();
}
} // namespace veltrane::clap
