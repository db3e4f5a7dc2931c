/*
 * Reads sound files through the veltrane SoundFile library into JUCE float buffers, and writes
 * buffers out as 24-bit FLAC. readWithLibrary reads interleaved blocks of up to 8192 frames and
 * splits them into at most two buffer channels. writeFlac does the reverse, converting each sample
 * with toInt32 before writing a block. wantsFlac chooses FLAC by the file extension alone.
 */
#include "SoundFiles.h"

#include "SoundFile.h"

#include <limits>
#include <vector>

namespace velrender
{
namespace
{
/** A sample as the WAVE writer converts it (clipped, scaled by 2^31 - 1 and rounded), so
    FLAC and WAVE outputs of a render hold the same 24-bit samples. */
int toInt32 (float sample)
{
    const double s = sample;
    if (s <= -1.0)
        return std::numeric_limits<int>::min();
    if (s >= 1.0)
        return std::numeric_limits<int>::max();
    return juce::roundToInt (std::numeric_limits<int>::max() * s);
}
} // namespace

LibraryRead readWithLibrary (const juce::File& file, juce::AudioBuffer<float>& out, double& rate, juce::String& error)
{
    veltrane::SoundFile f;
    if (! f.openToRead (file.getFullPathName().toRawUTF8()))
        return LibraryRead::notReadable;
    const auto& info = f.format();
    // Capping frames at 2^31 - 1 keeps the int cast below and the buffer size in range.
    if (info.channels < 1 || info.frames < 0 || info.frames > ((std::int64_t) 1 << 31) - 1)
    {
        error = "unsupported length or channel count";
        return LibraryRead::failed;
    }
    // Channels past the second are dropped, but the block below still holds every file channel
    // because reads return whole interleaved frames.
    const int channels = juce::jmin (2, info.channels);
    const int frames = (int) info.frames;
    out.setSize (channels, frames);
    std::vector<float> block ((size_t) 8192 * (size_t) info.channels);
    int done = 0;
    while (done < frames)
    {
        const std::int64_t want = juce::jmin (8192, frames - done);
        const std::int64_t got = f.readFloats (block.data(), want);
        // A zero or negative read stops the loop early, and the check after it reports the file as
        // damaged.
        if (got <= 0)
            break;
        for (int c = 0; c < channels; ++c)
        {
            float* dst = out.getWritePointer (c, done);
            for (std::int64_t i = 0; i < got; ++i)
                dst[i] = block[(size_t) (i * info.channels + c)];
        }
        done += (int) got;
    }
    if (done < frames)
    {
        error = "the file is damaged";
        return LibraryRead::failed;
    }
    // rate is only written on success.
    rate = (double) info.sampleRate;
    return LibraryRead::ok;
}

bool wantsFlac (const juce::String& path) { return path.endsWithIgnoreCase (".flac"); }

bool writeFlac (const juce::File& target, const juce::AudioBuffer<float>& b, double rate, juce::String& error)
{
    veltrane::SoundFile f;
    if (! f.createFlac24 (target.getFullPathName().toRawUTF8(), b.getNumChannels(), juce::roundToInt (rate)))
    {
        error = f.error();
        return false;
    }
    const int channels = b.getNumChannels();
    std::vector<int> block ((size_t) 8192 * (size_t) channels);
    for (int start = 0; start < b.getNumSamples(); start += 8192)
    {
        const int n = juce::jmin (8192, b.getNumSamples() - start);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[(size_t) (i * channels + c)] = toInt32 (b.getSample (c, start + i));
        // A short write counts as failure and reports the library's message.
        if (f.writeInts (block.data(), n) != n)
        {
            error = f.error();
            return false;
        }
    }
    return true;
}
} // namespace velrender
