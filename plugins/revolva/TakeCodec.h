#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace revolva
{
/** A recorded layer's two channels as text for the saved state, exactly, 32-bit float for
    32-bit float. Each sample is split into the nearest 24-bit step, which FLAC (libsndfile,
    through memory) compresses as audio, and the difference between the sample's float bits
    and that step's, which is mostly a few low bits: zigzagged, laid out as four byte planes
    and deflated (JUCE's zlib stream). A checksum of the samples' bits closes the bytes, and
    the whole is written as base64, fit for an XML attribute as it stands.

    Bytes (little-endian): "vtak", format 1, frames, channels (2), FLAC bytes, residual bytes,
    checksum (32 bits each); the FLAC stream; the deflated residual planes. */
class TakeCodec
{
public:
    static constexpr std::uint32_t format = 1;
    static constexpr int headerBytes = 28;

    /** The bytes of a take, checked for their form (sizes, format, frame count), not yet
        decoded. */
    struct Parsed
    {
        std::vector<std::uint8_t> bytes;
        std::uint32_t frames = 0;
        std::uint32_t flacBytes = 0, residualBytes = 0, checksum = 0;
    };

    /** The text of `frames` frames of left and right. */
    static std::string encode (const float* left, const float* right, int frames);

    /** Base64 text to bytes whose header is well formed and fits `frames`; nothing when the
        text is not strict base64, the header is damaged or the sizes do not add up. Cheap
        next to decode: no audio is decoded. */
    static std::unique_ptr<Parsed> parse (const char* text, std::size_t size, int frames);

    /** Decodes parsed bytes into left and right (frames each); false, with the channels
        left in an unknown state, when a stream is damaged or the checksum differs. */
    static bool decode (const Parsed& take, float* left, float* right);

    /** The checksum of a take's samples as the bytes record it. */
    static std::uint32_t checksumOf (const float* left, const float* right, int frames) noexcept;
};
} // namespace revolva
