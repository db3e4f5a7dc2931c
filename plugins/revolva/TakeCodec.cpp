/*
 * Stores a stereo take as text with no loss. Each float is rounded to a 24-bit step, which the
 * FLAC stream carries as audio, and the difference between the float's bit pattern and that step's
 * bit pattern is zigzagged, split into four byte planes and deflated. encode writes the header,
 * the FLAC stream and the residual, then turns the whole into base64. parse undoes the base64 and
 * checks the header's fields and sizes without touching the audio. decode takes what parse
 * returned, rebuilds every sample as step bits plus residual, and accepts the result only when the
 * checksum over the samples' bits matches.
 */
#include "TakeCodec.h"

#include "FloatBits.h"
#include "SoundFile.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace revolva
{
namespace
{
constexpr char magic[4] = { 'v', 't', 'a', 'k' };
constexpr double stepsPerUnit = 8388608.0; // 2^23: the 24-bit grid of -1..1
constexpr float unitPerStep = 1.0f / 8388608.0f;
// Far beyond any take (its FLAC stream is under 4 MB, its residual under 5 MB): a header that
// claims more is damaged.
constexpr std::uint32_t largestStream = 64u << 20;

using veltrane::bitsOf;
using veltrane::floatOf;

/** The 24-bit step nearest x, kept in the grid; 0 for what is not a number. */
std::int32_t stepOf (float x) noexcept
{
    const double s = std::nearbyint ((double) x * stepsPerUnit);
    // The negated test also catches NaN, whose comparisons are all false: NaN gives 0, and
    // anything at or below -1 is clamped to -8388608. At the top, 1.0 rounds to 8388608 and is
    // clamped to 8388607.
    if (! (s > -8388608.0))
        return s < 0.0 ? -8388608 : 0;
    return s > 8388607.0 ? 8388607 : (std::int32_t) s;
}

// Maps a two's-complement difference onto small unsigned values (0 to 0, -1 to 1, 1 to 2, -2 to
// 3), so small residuals of either sign leave the upper byte planes zero and they deflate well.
std::uint32_t zigzag (std::uint32_t d) noexcept { return (d << 1) ^ (0u - (d >> 31)); }
std::uint32_t unzigzag (std::uint32_t z) noexcept { return (z >> 1) ^ (0u - (z & 1u)); }

void put32 (std::uint8_t* p, std::uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = (std::uint8_t) (v >> (8 * i));
}

std::uint32_t get32 (const std::uint8_t* p) noexcept
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16)
           | ((std::uint32_t) p[3] << 24);
}

const char base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string toBase64 (const std::uint8_t* data, size_t size)
{
    std::string out;
    // Every three bytes, or a final one or two, become four characters; for example 5 bytes give 8
    // characters.
    out.resize ((size + 2) / 3 * 4);
    char* o = out.data();
    size_t i = 0;
    for (; i + 3 <= size; i += 3)
    {
        const std::uint32_t v = ((std::uint32_t) data[i] << 16) | ((std::uint32_t) data[i + 1] << 8) | data[i + 2];
        *o++ = base64Digits[v >> 18];
        *o++ = base64Digits[(v >> 12) & 63];
        *o++ = base64Digits[(v >> 6) & 63];
        *o++ = base64Digits[v & 63];
    }
    // Tail: one leftover byte gives two digits and "==", two leftover bytes give three digits and
    // "=".
    if (i < size)
    {
        const std::uint32_t v =
            ((std::uint32_t) data[i] << 16) | (i + 1 < size ? (std::uint32_t) data[i + 1] << 8 : 0u);
        *o++ = base64Digits[v >> 18];
        *o++ = base64Digits[(v >> 12) & 63];
        *o++ = i + 1 < size ? base64Digits[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

/** Strict base64: the standard digits, padded to whole quads, no other characters, and no
    bits set past the data (so one byte string has one text). */
bool fromBase64 (const char* text, size_t size, std::vector<std::uint8_t>& out)
{
    // Built once: -1 for every character outside the 64 digits, '=' included, so any stray
    // character fails the lookup.
    static const auto table = [] {
        std::array<std::int8_t, 256> t {};
        t.fill (-1);
        for (int i = 0; i < 64; ++i)
            t[(unsigned char) base64Digits[i]] = (std::int8_t) i;
        return t;
    }();
    if (size == 0 || size % 4 != 0)
        return false;
    // The size is a nonzero multiple of 4 here, so text[size - 2] is in range; 8 characters ending
    // in "==" give 6 - 2 = 4 bytes.
    const size_t padding = text[size - 1] == '=' ? (text[size - 2] == '=' ? 2 : 1) : 0;
    out.resize (size / 4 * 3 - padding);
    size_t o = 0;
    for (size_t i = 0; i < size; i += 4)
    {
        const bool last = i + 4 == size;
        std::uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
        {
            const auto c = (unsigned char) text[i + k];
            int d = table[c];
            // '=' counts as digit 0 only in the padding places of the last quad; anywhere else its
            // table entry of -1 refuses the text.
            if (c == '=' && last && k >= 4 - padding)
                d = 0;
            if (d < 0)
                return false;
            v = (v << 6) | (std::uint32_t) d;
        }
        const size_t bytes = last ? 3 - padding : 3;
        // The bits below the last data byte must be zero: with "==" the quad holds one byte and
        // its low 16 bits must be clear. This keeps one text for each byte string.
        if (last && (v & ((1u << (8 * (3 - bytes))) - 1u)) != 0)
            return false;
        for (size_t k = 0; k < bytes; ++k)
            out[o++] = (std::uint8_t) (v >> (16 - 8 * k));
    }
    return true;
}
} // namespace

std::uint32_t TakeCodec::checksumOf (const float* left, const float* right, int frames) noexcept
{
    // FNV-1a over the samples' bits, a word at a time.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Hashes the left channel's words first, then the right's; working on bits means -0.0 and 0.0,
    // and different NaNs, give different sums.
    for (const float* channel : { left, right })
        for (int i = 0; i < frames; ++i)
            h = (h ^ bitsOf (channel[i])) * 0x100000001b3ull;
    return (std::uint32_t) (h ^ (h >> 32));
}

std::string TakeCodec::encode (const float* left, const float* right, int frames)
{
    const size_t n = (size_t) frames;
    // interleaved gives the FLAC writer the steps frame by frame. planes puts byte b of channel c,
    // sample i at b*2n + c*n + i, so all low bytes come first and mostly-zero high bytes form long
    // runs.
    std::vector<int> interleaved (2 * n);
    std::vector<std::uint8_t> planes (4 * 2 * n);
    const float* channels[2] = { left, right };
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < n; ++i)
        {
            const float x = channels[c][i];
            const std::int32_t step = stepOf (x);
            interleaved[2 * i + c] = step * 256; // libsndfile's int samples fill 32 bits
            // The difference is taken modulo 2^32 and decode adds it back to the step's bits.
            // Every float therefore returns exactly, including NaN and values outside -1..1. A
            // sample such as 0.5, which lies on the grid, gives z = 0, because both the step and
            // the 2^-23 scale are exact in float.
            const std::uint32_t z = zigzag (bitsOf (x) - bitsOf ((float) step * unitPerStep));
            const size_t k = c * n + i;
            for (size_t b = 0; b < 4; ++b)
                planes[b * 2 * n + k] = (std::uint8_t) (z >> (8 * b));
        }

    std::vector<std::uint8_t> flac;
    flac.reserve (n * 3);
    {
        veltrane::SoundFile f;
        // The rate is not used: the take is samples, not time.
        if (! f.createFlac24 (flac, 2, 48000))
            return {};
        // Every frame must be accepted; a short write yields the empty string, which is also the
        // result when the stream cannot be created.
        const bool written = f.writeInts (interleaved.data(), (std::int64_t) n) == (std::int64_t) n;
        f.close();
        if (! written)
            return {};
    }

    juce::MemoryOutputStream residual;
    {
        // Level 1 deflate; the compressor is scoped so that its destructor finishes the stream
        // into residual before residual's size is read below.
        juce::GZIPCompressorOutputStream deflate (residual, 1);
        deflate.write (planes.data(), planes.size());
    }

    std::vector<std::uint8_t> bytes ((size_t) headerBytes + flac.size() + residual.getDataSize());
    std::memcpy (bytes.data(), magic, 4);
    // Header words at byte offsets 4 to 24 follow the 4-byte magic, making 28 bytes; the checksum
    // is taken over the input floats themselves.
    put32 (bytes.data() + 4, format);
    put32 (bytes.data() + 8, (std::uint32_t) frames);
    put32 (bytes.data() + 12, 2);
    put32 (bytes.data() + 16, (std::uint32_t) flac.size());
    put32 (bytes.data() + 20, (std::uint32_t) residual.getDataSize());
    put32 (bytes.data() + 24, checksumOf (left, right, frames));
    std::memcpy (bytes.data() + headerBytes, flac.data(), flac.size());
    std::memcpy (bytes.data() + headerBytes + flac.size(), residual.getData(), residual.getDataSize());
    return toBase64 (bytes.data(), bytes.size());
}

std::unique_ptr<TakeCodec::Parsed> TakeCodec::parse (const char* text, std::size_t size, int frames)
{
    auto take = std::make_unique<Parsed>();
    // Checked before any decoding: text over 4 x largestStream characters would decode to more
    // than the two streams and the header that the checks below allow.
    if (text == nullptr || size > (size_t) 4 * largestStream || ! fromBase64 (text, size, take->bytes))
        return nullptr;
    const auto& b = take->bytes;
    // The frame count must equal the caller's, and the channel count is fixed at 2.
    if (b.size() < (size_t) headerBytes || std::memcmp (b.data(), magic, 4) != 0 || get32 (b.data() + 4) != format
        || get32 (b.data() + 8) != (std::uint32_t) frames || get32 (b.data() + 12) != 2)
        return nullptr;
    take->frames = get32 (b.data() + 8);
    take->flacBytes = get32 (b.data() + 16);
    take->residualBytes = get32 (b.data() + 20);
    take->checksum = get32 (b.data() + 24);
    // Zero-sized or oversized streams are refused, and the bytes must hold exactly the header plus
    // both streams, with nothing left over.
    if (take->flacBytes == 0 || take->flacBytes > largestStream || take->residualBytes == 0
        || take->residualBytes > largestStream
        || b.size() != (size_t) headerBytes + take->flacBytes + take->residualBytes)
        return nullptr;
    return take;
}

bool TakeCodec::decode (const Parsed& take, float* left, float* right)
{
    // The frame count comes from the parsed header, which parse has already matched to the
    // caller's; left and right must each hold that many floats.
    const size_t n = take.frames;
    std::vector<int> interleaved (2 * n);
    {
        veltrane::SoundFile f;
        if (! f.openToRead (take.bytes.data() + headerBytes, (std::int64_t) take.flacBytes))
            return false;
        const auto& format = f.format();
        // The FLAC stream must report 24-bit FLAC with 2 channels and exactly the take's frame
        // count, and all of it must be read.
        const bool fits = format.flac24 && format.channels == 2 && format.frames == (std::int64_t) n;
        if (! fits || f.readInts (interleaved.data(), (std::int64_t) n) != (std::int64_t) n)
            return false;
    }

    std::vector<std::uint8_t> planes (4 * 2 * n);
    {
        juce::MemoryInputStream source (take.bytes.data() + headerBytes + take.flacBytes, take.residualBytes, false);
        juce::GZIPDecompressorInputStream inflate (source);
        std::uint8_t beyond = 0;
        // Exactly the plane bytes must inflate; a further byte that can still be read means the
        // residual is longer than the take and is refused.
        if (inflate.read (planes.data(), (int) planes.size()) != (int) planes.size() || inflate.read (&beyond, 1) != 0)
            return false;
    }

    float* channels[2] = { left, right };
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < n; ++i)
        {
            const int sample = interleaved[2 * i + c];
            // encode multiplied each step by 256, so any nonzero low byte is damage; after this
            // check the division by 256 is exact.
            if ((sample & 255) != 0)
                return false;
            const size_t k = c * n + i;
            std::uint32_t z = 0;
            for (size_t b = 0; b < 4; ++b)
                z |= (std::uint32_t) planes[b * 2 * n + k] << (8 * b);
            // Rebuilds the step's float exactly as encode did, so adding the unzigzagged residual
            // to its bits gives back the original float's bits.
            const float stepValue = (float) (sample / 256) * unitPerStep;
            channels[c][i] = floatOf (bitsOf (stepValue) + unzigzag (z));
        }
    // The final guard: any damage that got past the stream checks still changes the checksum of
    // the rebuilt samples.
    return checksumOf (left, right, (int) n) == take.checksum;
}
} // namespace revolva
