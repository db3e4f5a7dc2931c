/*
 * Wraps libsndfile to read any format it knows and to write 24-bit FLAC, at a path or in memory.
 * Memory files go through sf_open_virtual with the static callbacks of Memory, which move a
 * position over the caller's read-only bytes or over a vector that grows as the library writes.
 * Each open first closes the current file and records the library's SF_INFO as Format. While no
 * file is open, seek returns -1 and the read and write calls return 0.
 */
#include "SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace veltrane
{
/** A file in memory: read from bytes the caller keeps, or written into a growing vector. */
struct SoundFile::Memory
{
    std::vector<std::uint8_t>* bytes = nullptr; // written file
    const std::uint8_t* readOnly = nullptr;     // read file
    sf_count_t size = 0;
    sf_count_t position = 0;

    static sf_count_t length (void* user) { return static_cast<Memory*> (user)->size; }

    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& m = *static_cast<Memory*> (user);
        // whence picks the base: 0, the current position, or the end (size). Moving past the end
        // is allowed; only a negative target fails.
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.position : m.size;
        const sf_count_t to = base + offset;
        if (to < 0)
            return -1;
        m.position = to;
        return to;
    }

    static sf_count_t read (void* destination, sf_count_t count, void* user)
    {
        auto& m = *static_cast<Memory*> (user);
        // Clamped to what lies between position and size, and to zero when the position is past
        // the end: size 100, position 90, count 32 copies 10.
        const sf_count_t available = std::max<sf_count_t> (0, std::min (count, m.size - m.position));
        if (available > 0)
            std::memcpy (destination, (m.readOnly != nullptr ? m.readOnly : m.bytes->data()) + m.position,
                         (size_t) available);
        m.position += available;
        return available;
    }

    static sf_count_t write (const void* source, sf_count_t count, void* user)
    {
        auto& m = *static_cast<Memory*> (user);
        if (m.bytes == nullptr || count < 0)
            return 0;
        // Growth value-initialises the vector, so a gap left by seeking past the end holds zero
        // bytes.
        if (m.position + count > (sf_count_t) m.bytes->size())
            m.bytes->resize ((size_t) (m.position + count));
        std::memcpy (m.bytes->data() + m.position, source, (size_t) count);
        m.position += count;
        // size is the furthest byte ever written, not the position, so seeking back and rewriting
        // keeps the length.
        m.size = std::max (m.size, m.position);
        return count;
    }

    static sf_count_t tell (void* user) { return static_cast<Memory*> (user)->position; }
};

SoundFile::SoundFile() = default;

SoundFile::~SoundFile() { close(); }

void SoundFile::close()
{
    if (handle != nullptr)
        sf_close (handle);
    handle = nullptr;
    // Format goes back to its defaults; memory is kept until the next in-memory open replaces it.
    info = {};
}

namespace
{
SoundFile::Format formatOf (const SF_INFO& i)
{
    SoundFile::Format f;
    f.channels = i.channels;
    f.frames = i.frames;
    f.sampleRate = i.samplerate;
    // The library reports SF_COUNT_MAX frames when it cannot tell a stream's length.
    f.lengthKnown = i.frames != SF_COUNT_MAX;
    f.flac24 = (i.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && (i.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24;
    return f;
}
} // namespace

bool SoundFile::openToRead (const char* path)
{
    close();
    SF_INFO i {};
    handle = sf_open (path, SFM_READ, &i);
    if (handle == nullptr)
        return false;
    info = formatOf (i);
    return true;
}

bool SoundFile::openToRead (const std::uint8_t* data, std::int64_t size)
{
    close();
    memory = std::make_unique<Memory>();
    memory->readOnly = data;
    memory->size = (sf_count_t) size;
    return openVirtual (SFM_READ, 0, 0);
}

bool SoundFile::createFlac24 (const char* path, int channels, int sampleRate)
{
    close();
    SF_INFO i {};
    i.samplerate = sampleRate;
    i.channels = channels;
    i.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    handle = sf_open (path, SFM_WRITE, &i);
    if (handle == nullptr)
        return false;
    info = formatOf (i);
    return true;
}

bool SoundFile::createFlac24 (std::vector<std::uint8_t>& bytes, int channels, int sampleRate)
{
    close();
    // Emptied first so that no bytes of an earlier file remain past what this one writes; Memory's
    // size also starts at 0.
    bytes.clear();
    memory = std::make_unique<Memory>();
    memory->bytes = &bytes;
    return openVirtual (SFM_WRITE, channels, sampleRate);
}

bool SoundFile::openVirtual (int mode, int channels, int sampleRate)
{
    SF_VIRTUAL_IO io { Memory::length, Memory::seek, Memory::read, Memory::write, Memory::tell };
    // In read mode the SF_INFO stays zeroed, so the library detects the format from the bytes.
    SF_INFO i {};
    if (mode == SFM_WRITE)
    {
        i.samplerate = sampleRate;
        i.channels = channels;
        i.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    }
    handle = sf_open_virtual (&io, mode, &i, memory.get());
    if (handle == nullptr)
        return false;
    info = formatOf (i);
    return true;
}

std::int64_t SoundFile::seek (std::int64_t frame)
{
    return handle != nullptr ? sf_seek (handle, (sf_count_t) frame, SEEK_SET) : -1;
}

std::int64_t SoundFile::readFloats (float* interleaved, std::int64_t frames)
{
    return handle != nullptr ? sf_readf_float (handle, interleaved, (sf_count_t) frames) : 0;
}

std::int64_t SoundFile::readInts (int* interleaved, std::int64_t frames)
{
    return handle != nullptr ? sf_readf_int (handle, interleaved, (sf_count_t) frames) : 0;
}

std::int64_t SoundFile::writeInts (const int* interleaved, std::int64_t frames)
{
    return handle != nullptr ? sf_writef_int (handle, interleaved, (sf_count_t) frames) : 0;
}

std::string SoundFile::error() const { return sf_strerror (handle); }
} // namespace veltrane
