// The one door to libsndfile: FLAC in memory and on disk, and files it refuses.
#include "SoundFile.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using veltrane::SoundFile;

namespace
{
/** Interleaved stereo 24-bit samples as the library takes them (s x 256), an awkward mix. */
std::vector<int> samples (int frames)
{
    std::vector<int> v ((size_t) (2 * frames));
    std::uint32_t seed = 3;
    for (auto& s : v)
    {
        seed = seed * 1664525u + 1013904223u;
        s = (int) (seed & 0xFFFFFF00u);
    }
    v[0] = 0x7FFFFF00;
    v[1] = (int) 0x80000000u;
    return v;
}
} // namespace

TEST (SoundFile, FlacInMemoryAndOnDiskHoldTheSameSamples)
{
    const int frames = 10000;
    const auto written = samples (frames);
    std::vector<std::uint8_t> bytes;
    {
        SoundFile f;
        ASSERT_TRUE (f.createFlac24 (bytes, 2, 44100));
        EXPECT_EQ (f.writeInts (written.data(), frames), frames);
        f.close();
        EXPECT_FALSE (f.isOpen());
    }
    ASSERT_GT (bytes.size(), 1000u);

    SoundFile m;
    ASSERT_TRUE (m.openToRead (bytes.data(), (std::int64_t) bytes.size()));
    EXPECT_TRUE (m.format().flac24);
    EXPECT_TRUE (m.format().lengthKnown);
    EXPECT_EQ (m.format().channels, 2);
    EXPECT_EQ (m.format().frames, frames);
    EXPECT_EQ (m.format().sampleRate, 44100);
    std::vector<int> read ((size_t) (2 * frames));
    EXPECT_EQ (m.readInts (read.data(), frames), frames);
    EXPECT_EQ (read, written);
    EXPECT_EQ (m.readInts (read.data(), 1), 0); // at the end

    // The same file on disk: the same bytes, read back as floats from a frame on.
    const auto file = juce::File::createTempFile (".flac");
    SoundFile d;
    ASSERT_TRUE (d.createFlac24 (file.getFullPathName().toRawUTF8(), 2, 44100));
    EXPECT_EQ (d.writeInts (written.data(), frames), frames);
    d.close();
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (file.loadFileAsData (onDisk));
    EXPECT_EQ (onDisk.getSize(), bytes.size());
    EXPECT_EQ (std::memcmp (onDisk.getData(), bytes.data(), bytes.size()), 0);
    ASSERT_TRUE (d.openToRead (file.getFullPathName().toRawUTF8()));
    EXPECT_EQ (d.seek (9000), 9000);
    std::vector<float> floats (2 * 10);
    EXPECT_EQ (d.readFloats (floats.data(), 10), 10);
    EXPECT_EQ (floats[2], (float) written[(size_t) (2 * 9001)] / 2147483648.0f);
    d.close();
    file.deleteFile();
}

TEST (SoundFile, WhatTheLibraryCannotReadOrWriteIsRefused)
{
    std::vector<std::uint8_t> garbage (500, 0x5A);
    SoundFile f;
    EXPECT_FALSE (f.openToRead (garbage.data(), (std::int64_t) garbage.size()));
    EXPECT_FALSE (f.isOpen());
    EXPECT_FALSE (f.openToRead ("/nonexistent/folder/file.wav"));
    EXPECT_FALSE (f.createFlac24 ("/nonexistent/folder/out.flac", 2, 48000));
    EXPECT_FALSE (f.error().empty());
    // Nothing open: reads, writes and seeks do nothing.
    int sample = 0;
    EXPECT_EQ (f.readInts (&sample, 1), 0);
    EXPECT_EQ (f.writeInts (&sample, 1), 0);
    EXPECT_EQ (f.seek (0), -1);
}
