#pragma once

#include <cstddef>
#include <cstdint>

namespace revolva
{
/** Integers stored little-endian (WAVE) or big-endian (AIFF, AIFC, Sun). */
inline std::uint16_t le16 (const std::uint8_t* p) noexcept { return (std::uint16_t) ((p[1] << 8) | p[0]); }
inline std::uint16_t be16 (const std::uint8_t* p) noexcept { return (std::uint16_t) ((p[0] << 8) | p[1]); }
inline std::uint32_t le32 (const std::uint8_t* p) noexcept
{
    return ((std::uint32_t) p[3] << 24) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[1] << 8) | p[0];
}
inline std::uint32_t be32 (const std::uint8_t* p) noexcept
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
}

/** Scale factors of the integer encodings: 2^-7, 2^-15, and 2^-31 for 24- and 32-bit
    integers (read into the top bits of a 32-bit word). */
struct SampleScales
{
    float scale8 = 0.0078125f;
    float scale16 = 0.000030517578125f;
    float scale32 = 0.0000000004656612873077393f;
};

/** Converts count raw samples of an uncompressed encoding ("us08", "si08", "si16", "si24",
    "si32" or "fl32", as VELSoundFile codes them) to floats; false, and out untouched, for any
    other encoding. */
bool decodeSamples (const std::uint8_t* bytes, std::size_t count, std::uint32_t encoding, bool littleEndian,
                    const SampleScales& scales, float* out) noexcept;
} // namespace revolva
