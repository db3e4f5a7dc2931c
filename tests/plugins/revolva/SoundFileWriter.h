/*
 * Assembles WAVE, AIFF/AIFC and Sun .snd file images in memory from little- and big-endian field
 * writers. Chunk builders wrap a body in its four-character id and a 32-bit length, and pad an odd
 * body with one zero byte. The container builders, wave and form, prefix the collected chunks with
 * a kind tag and a length that counts that tag. sun writes its fixed header directly, with no
 * chunks. TempFile writes a finished image into its own folder under the temporary directory and
 * deletes the folder when it goes out of scope.
 */
#pragma once

// Builds small sound files byte by byte for the reader and loader tests.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace veltrane::testing
{
using Bytes = std::vector<std::uint8_t>;

inline void put (Bytes& b, const char* fourcc)
{
    // Byte by byte: GCC 12 misreads a range insert into an empty vector as an overflow.
    for (int i = 0; i < 4; ++i)
        b.push_back ((std::uint8_t) fourcc[i]);
}
// Writes the low 16 bits, least significant byte first; the casts drop any higher bits of v.
inline void le16 (Bytes& b, std::uint32_t v)
{
    b.push_back ((std::uint8_t) v);
    b.push_back ((std::uint8_t) (v >> 8));
}
// Low half first, so 0x11223344 becomes 44 33 22 11.
inline void le32 (Bytes& b, std::uint32_t v)
{
    le16 (b, v & 0xFFFF);
    le16 (b, v >> 16);
}
inline void be16 (Bytes& b, std::uint32_t v)
{
    b.push_back ((std::uint8_t) (v >> 8));
    b.push_back ((std::uint8_t) v);
}
// High half first, so 0x11223344 becomes 11 22 33 44.
inline void be32 (Bytes& b, std::uint32_t v)
{
    be16 (b, v >> 16);
    be16 (b, v & 0xFFFF);
}
inline void append (Bytes& b, const Bytes& more) { b.insert (b.end(), more.begin(), more.end()); }

/** Big-endian 80-bit extended encoding of a positive value (or zero). */
inline Bytes extended (double v)
{
    // Ten zero bytes already encode 0.0, so zero returns early.
    Bytes b (10, 0);
    if (v == 0.0)
        return b;
    int e = 0;
    const double f = std::frexp (v, &e); // v = f 2^e, f in [0.5, 1)
    // Scaling f by 2^64 gives a mantissa in [2^63, 2^64), so its top bit, the explicit integer
    // bit, is set and the value fits in 64 bits.
    const std::uint64_t mantissa = (std::uint64_t) std::ldexp (f, 64);
    // The value is 1.m·2^(e-1), so the stored exponent is e-1 plus the bias 16383. For 44100,
    // frexp gives f = 44100/65536 and e = 16, so the exponent is 16398 (0x400E) and the mantissa
    // bytes are AC 44 followed by six zeros.
    const int exponent = e - 1 + 16383;
    b[0] = (std::uint8_t) (exponent >> 8);
    b[1] = (std::uint8_t) exponent;
    for (int i = 0; i < 8; ++i)
        b[(size_t) (2 + i)] = (std::uint8_t) (mantissa >> (56 - 8 * i));
    return b;
}

// Writes the id, the body length without the pad, the body, and one zero byte when the length is
// odd; a 3-byte body yields 12 bytes with a size field of 3.
inline Bytes chunkLE (const char* id, const Bytes& body)
{
    Bytes b;
    put (b, id);
    le32 (b, (std::uint32_t) body.size());
    append (b, body);
    if (body.size() & 1)
        b.push_back (0);
    return b;
}

// Same layout as chunkLE, with a big-endian length.
inline Bytes chunkBE (const char* id, const Bytes& body)
{
    Bytes b;
    put (b, id);
    be32 (b, (std::uint32_t) body.size());
    append (b, body);
    if (body.size() & 1)
        b.push_back (0);
    return b;
}

// Builds a 16-byte body of tag, channels, rate, byte rate, block align and bits; 2 channels of 16
// bits at 44100 give a byte rate of 176400 and a block align of 4.
inline Bytes waveFmt (int tag, int channels, int rate, int bits)
{
    Bytes f;
    le16 (f, (std::uint32_t) tag);
    le16 (f, (std::uint32_t) channels);
    le32 (f, (std::uint32_t) rate);
    // In 64 bits: the damaged headers of the tests carry channel counts up to 65535.
    le32 (f, (std::uint32_t) ((std::int64_t) rate * channels * bits / 8));
    le16 (f, (std::uint32_t) ((std::int64_t) channels * bits / 8));
    le16 (f, (std::uint32_t) bits);
    return chunkLE ("fmt ", f);
}

/** RIFF WAVE with the given chunks in order. */
inline Bytes wave (const std::vector<Bytes>& chunks)
{
    Bytes body;
    put (body, "WAVE");
    for (auto& c : chunks)
        append (body, c);
    Bytes b;
    put (b, "RIFF");
    // The RIFF length counts the four bytes of WAVE plus every chunk, but not the eight-byte RIFF
    // header itself.
    le32 (b, (std::uint32_t) body.size());
    append (b, body);
    return b;
}

inline Bytes wave (int channels, int bits, const Bytes& data, int rate = 44100)
{
    return wave ({ waveFmt (1, channels, rate, bits), chunkLE ("data", data) });
}

// Builds an 18-byte body of channels, frame count, bits and the rate as an 80-bit extended value.
inline Bytes aiffComm (int channels, std::uint32_t frames, int bits, double rate)
{
    Bytes c;
    be16 (c, (std::uint32_t) channels);
    be32 (c, frames);
    be16 (c, (std::uint32_t) bits);
    append (c, extended (rate));
    return chunkBE ("COMM", c);
}

// The compression id and two zero bytes bring the body to 24 bytes, an even length that chunkBE
// does not pad.
inline Bytes aifcComm (int channels, std::uint32_t frames, int bits, double rate, const char* compression)
{
    Bytes c;
    be16 (c, (std::uint32_t) channels);
    be32 (c, frames);
    be16 (c, (std::uint32_t) bits);
    append (c, extended (rate));
    put (c, compression);
    c.push_back (0); // empty name
    c.push_back (0);
    return chunkBE ("COMM", c);
}

inline Bytes ssnd (const Bytes& data)
{
    Bytes s;
    be32 (s, 0);
    be32 (s, 0);
    append (s, data);
    return chunkBE ("SSND", s);
}

inline Bytes form (const char* kind, const std::vector<Bytes>& chunks)
{
    Bytes body;
    put (body, kind);
    for (auto& c : chunks)
        append (body, c);
    Bytes b;
    put (b, "FORM");
    be32 (b, (std::uint32_t) body.size());
    append (b, body);
    return b;
}

inline Bytes fver (std::uint32_t stamp = 0xA2805140u)
{
    Bytes v;
    be32 (v, stamp);
    return chunkBE ("FVER", v);
}

// Six big-endian words make the 24-byte header, so the offset written as 24 points just past it;
// sizeField is written as passed, independent of data.size().
inline Bytes sun (std::uint32_t encoding, int channels, const Bytes& data, std::uint32_t sizeField, int rate = 8000)
{
    Bytes b;
    put (b, ".snd");
    be32 (b, 24);
    be32 (b, sizeField);
    be32 (b, encoding);
    be32 (b, (std::uint32_t) rate);
    be32 (b, (std::uint32_t) channels);
    append (b, data);
    return b;
}

/** Writes bytes to a fresh file under the system's temporary folder and removes it later. */
class TempFile
{
public:
    TempFile (const std::string& name, const Bytes& bytes)
    {
        // The counter is shared by every TempFile in the process; together with the process id it
        // gives each instance its own folder, so two files with the same name never collide.
        static int counter = 0;
        dir = std::filesystem::temp_directory_path()
              / ("revolva_test_" + std::to_string (::getpid()) + "_" + std::to_string (++counter));
        std::filesystem::create_directories (dir);
        path = (dir / name).string();
        // If the file cannot be opened, nothing is written and no error is reported, so a test
        // then finds no file at path.
        if (std::FILE* f = std::fopen (path.c_str(), "wb"))
        {
            // An empty image still leaves an empty file behind.
            if (! bytes.empty())
                std::fwrite (bytes.data(), 1, bytes.size(), f);
            std::fclose (f);
        }
    }
    ~TempFile()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all (dir, ec);
    }
    // A copy would remove the same folder in its own destructor while the original still points
    // into it.
    TempFile (const TempFile&) = delete;
    TempFile& operator= (const TempFile&) = delete;

    std::string path;

private:
    std::filesystem::path dir;
};
} // namespace veltrane::testing
