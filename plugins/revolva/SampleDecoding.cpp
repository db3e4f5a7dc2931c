/*
 * Converts raw sample bytes to floats, choosing the reader by the four-character encoding code.
 * Each branch steps through count samples of a fixed width (1, 2, 3 or 4 bytes), puts the bytes in
 * order and scales integers into about -1..1. An unknown code returns false before anything is
 * written.
 */
#include "SampleDecoding.h"

#include "VELSoundFile.h"

#include <cstring>

namespace revolva
{
bool decodeSamples (const std::uint8_t* bytes, std::size_t count, std::uint32_t fmt, bool littleEndian,
                    const SampleScales& scales, float* out) noexcept
{
    if (fmt == VELSoundFile::code ("us08"))
    {
        // Flipping the top bit turns unsigned bytes into signed ones: 0x00 becomes -128 and so
        // -1.0, 0x80 becomes 0, and 0xFF becomes 127, i.e. 0.9921875.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = (float) (std::int8_t) (bytes[i] ^ 0x80) * scales.scale8;
    }
    else if (fmt == VELSoundFile::code ("si08"))
    {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = (float) (std::int8_t) bytes[i] * scales.scale8;
    }
    else if (fmt == VELSoundFile::code ("si16"))
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::uint8_t* p = bytes + 2 * i;
            out[i] = (float) (std::int16_t) (littleEndian ? le16 (p) : be16 (p)) * scales.scale16;
        }
    }
    else if (fmt == VELSoundFile::code ("si24"))
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::uint8_t* p = bytes + 3 * i;
            // The three bytes fill the top of a 32-bit word, so the sample's sign bit lands in bit
            // 31 and scale32 serves 24 bits too. Bytes FF FF FF give -256, i.e. -2^-23.
            const std::uint32_t w =
                littleEndian
                    ? ((std::uint32_t) p[2] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[0] << 8)
                    : ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8);
            out[i] = (float) (std::int32_t) w * scales.scale32;
        }
    }
    else if (fmt == VELSoundFile::code ("si32") || fmt == VELSoundFile::code ("fl32"))
    {
        const bool isFloat = fmt == VELSoundFile::code ("fl32");
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::uint8_t* p = bytes + 4 * i;
            const std::uint32_t w = littleEndian ? le32 (p) : be32 (p);
            // Float samples take the word's bits unchanged once the byte order is fixed, with no
            // scaling.
            if (isFloat)
                std::memcpy (out + i, &w, 4);
            else
                out[i] = (float) (std::int32_t) w * scales.scale32;
        }
    }
    else
        return false;
    return true;
}
} // namespace revolva
