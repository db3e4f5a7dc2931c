#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE; // libsndfile's handle, as <sndfile.h> declares it

namespace veltrane
{
/** The suite's one door to libsndfile: a sound file read or written through the library,
    at a path or as bytes in memory. Samples move as interleaved frames; reading takes every
    format the library knows, writing makes 24-bit FLAC. Plain C++, for threads that may
    wait on files (never the audio thread); one thread uses an object at a time. */
class SoundFile
{
public:
    /** What the library says of an open file. */
    struct Format
    {
        int channels = 0;
        std::int64_t frames = 0; // frames of the file; see lengthKnown
        int sampleRate = 0;
        bool lengthKnown = false; // false for a stream whose end the library cannot tell
        bool flac24 = false;      // FLAC of 24-bit samples
    };

    SoundFile();
    ~SoundFile();
    SoundFile (const SoundFile&) = delete;
    SoundFile& operator= (const SoundFile&) = delete;

    /** Opens the file at path for reading: false when the library does not read it. */
    bool openToRead (const char* path);
    /** Opens size bytes at data for reading; they must stay while the file is open. */
    bool openToRead (const std::uint8_t* data, std::int64_t size);
    /** Creates a 24-bit FLAC file of the given layout at path, or in bytes (which grow as
        it is written and hold the whole file once it is closed). */
    bool createFlac24 (const char* path, int channels, int sampleRate);
    bool createFlac24 (std::vector<std::uint8_t>& bytes, int channels, int sampleRate);
    /** Closes the file (finishing one being written); nothing when none is open. */
    void close();

    bool isOpen() const noexcept { return handle != nullptr; }
    const Format& format() const noexcept { return info; }

    /** Moves the read position to frame; returns the position the library reached (-1 when
        it could not move). */
    std::int64_t seek (std::int64_t frame);
    /** Reads up to frames frames; returns the frames read (0 at the end or on failure).
        Integers fill 32 bits: a 24-bit sample s arrives as s x 256. */
    std::int64_t readFloats (float* interleaved, std::int64_t frames);
    std::int64_t readInts (int* interleaved, std::int64_t frames);
    /** Writes frames frames of 32-bit integers (the library keeps the top 24 bits); returns
        the frames written. */
    std::int64_t writeInts (const int* interleaved, std::int64_t frames);

    /** The library's message for the last failure of this file (or of an open that failed). */
    std::string error() const;

private:
    struct Memory;
    bool openVirtual (int mode, int channels, int sampleRate);

    SNDFILE* handle = nullptr;
    std::unique_ptr<Memory> memory; // the bytes of a file in memory
    Format info;
};
} // namespace veltrane
