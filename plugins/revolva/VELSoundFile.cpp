/*
 * Reads sound files block by block into floats. open first tries its own header parsers: the file
 * extension picks one, otherwise WAVE, AIFF, AIFC and Sun are probed in turn by content. The
 * parsers fill the shared format fields (type, sample format, bits, rate, channels, data start and
 * end, frames) that ReadFloatBlock uses to read raw samples with stdio and convert them through
 * decodeSamples. The parsers also set containerKnown and encodingRefused, which tell open whether
 * to fall back to the library reader. Once the library reader is open, it serves every block as
 * 32-bit floats from a frame position it tracks itself.
 */
#include "VELSoundFile.h"

#include "SampleDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace revolva
{
namespace
{
constexpr std::uint32_t nullType = VELSoundFile::code ("NULL");

// Exact, case-sensitive match against the listed spellings; any other spelling falls through to
// probing by content.
bool endsWithOneOf (const char* ext, std::initializer_list<const char*> list)
{
    for (const char* e : list)
        if (std::strcmp (ext, e) == 0)
            return true;
    return false;
}

/** Rate from an 80-bit value, truncated toward zero; false when it is no usable number. */
bool rateFromExtended (const std::uint8_t* bytes, std::int32_t& rate)
{
    // The range test also refuses NaN and infinities. Truncation turns 44100.5 into 44100.
    const double r = ieee_80_to_double (bytes);
    if (! (r > -2147483648.0 && r < 2147483648.0))
        return false;
    rate = (std::int32_t) r;
    return true;
}
} // namespace

// Big-endian 80-bit extended value: a sign bit, a 15-bit exponent biased by 16383, and a 64-bit
// mantissa whose top bit is the integer bit. Example: exponent 0x400E (16398) and high 0xAC440000
// give 44100/2^15 x 2^15 = 44100.
double ieee_80_to_double (const unsigned char* bytes)
{
    const bool negative = (bytes[0] & 0x80) != 0;
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    const std::uint32_t high = ((std::uint32_t) bytes[2] << 24) | ((std::uint32_t) bytes[3] << 16)
                               | ((std::uint32_t) bytes[4] << 8) | (std::uint32_t) bytes[5];
    const std::uint32_t low = ((std::uint32_t) bytes[6] << 24) | ((std::uint32_t) bytes[7] << 16)
                              | ((std::uint32_t) bytes[8] << 8) | (std::uint32_t) bytes[9];
    // Positive zero is returned directly; negative zero goes through the general path and comes
    // out as -0.0.
    if (exponent == 0 && high == 0 && low == 0 && ! negative)
        return 0.0;
    const double mantissa = (double) high * std::ldexp (1.0, -31) + (double) low * std::ldexp (1.0, -63);
    const double v = mantissa * std::pow (2.0, (double) (exponent - 16383));
    return negative ? -v : v;
}

VELSoundFile::VELSoundFile()
    : fileType (nullType),
      sampleFormat (nullType)
{
    // The host is big-endian when the lower-addressed byte of the 16-bit value 1 is zero.
    const std::uint16_t probe = 1;
    std::uint8_t first;
    std::memcpy (&first, &probe, 1);
    hostBigEndian = first == 0 ? 1 : 0;
}

VELSoundFile::~VELSoundFile() { close(); }

bool VELSoundFile::readAt (std::int64_t offset, void* dst, std::size_t bytes)
{
    // Reads must start inside long's range for fseek, and only a complete read of every requested
    // byte counts as success.
    if (fileHandle == nullptr || offset < 0 || offset > (std::int64_t) std::numeric_limits<long>::max())
        return false;
    if (std::fseek (fileHandle, (long) offset, SEEK_SET) != 0)
        return false;
    return std::fread (dst, 1, bytes, fileHandle) == bytes;
}

std::int64_t VELSoundFile::fileLength()
{
    // Leaves the stream at its end; readAt and ReadFloatBlock seek before each read, so nothing
    // relies on the old position.
    if (fileHandle == nullptr || std::fseek (fileHandle, 0, SEEK_END) != 0)
        return -1;
    return (std::int64_t) std::ftell (fileHandle);
}

void VELSoundFile::releaseBuffers()
{
    // Swapping with empty vectors releases the memory itself, which clear() would keep.
    std::vector<std::uint8_t>().swap (byteBuffer);
    std::vector<std::int16_t>().swap (shortBuffer);
    std::vector<std::uint32_t>().swap (wordBuffer);
}

void VELSoundFile::close()
{
    releaseBuffers();
    if (fileHandle != nullptr)
        std::fclose (fileHandle);
    // The handle is nulled, so a second close, including the destructor's, does not close it
    // again.
    fileHandle = nullptr;
    library.close();
    isOpen = false;
}

int VELSoundFile::open (const char* path)
{
    // Drops any file opened before, together with its buffers and library reader.
    close();
    if (path == nullptr || std::strlen (path) > (std::size_t) maxPathBytes)
        return -1;
    // Read-only: the reader never writes, and a missing file must not be created.
    fileHandle = std::fopen (path, "rb");
    if (fileHandle == nullptr)
        return -1;
    // Resets the parse state that identify's parsers set and that the fallback decision below
    // reads.
    fileType = nullType;
    readPosition = 0;
    blockFrames = 0;
    containerKnown = false;
    encodingRefused = false;
    if (identify (path) == 0)
    {
        isOpen = true;
        return 0;
    }
    // SDII is never opened. Otherwise the library gets the file only when no parser recognised its
    // container, or when one recognised it but refused its encoding. A known container with a
    // damaged header is refused outright.
    const bool libraryMayRead = fileType != code ("SDII") && (! containerKnown || encodingRefused);
    // Releases the stdio handle before the library opens the path itself.
    close();
    if (libraryMayRead && openWithLibrary (path) == 0)
    {
        isOpen = true;
        return 0;
    }
    return -1;
}

int VELSoundFile::openWithLibrary (const char* path)
{
    if (! library.openToRead (path))
        return -1;
    // The library's decoded stream is described as 32-bit floats: dataStart is 0 and dataBytes is
    // frames x channels x 4, so 1000 stereo frames give 8000 bytes of the decoded stream, not of
    // the file.
    const auto& f = library.format();
    // An unknown length (a stream) or an implausible layout is refused like a damaged header.
    if (f.channels <= 0 || (std::uint32_t) f.channels > maxChannels || f.frames < 0 || ! f.lengthKnown
        || f.sampleRate <= 0)
    {
        library.close();
        return -1;
    }
    libraryPosition = 0;
    fileType = code ("SNDF");
    sampleFormat = code ("fl32");
    bitsPerSample = 32;
    sampleRate = f.sampleRate;
    channelCount = (std::uint32_t) f.channels;
    frameCount = f.frames;
    dataStart = 0;
    dataBytes = frameCount * (std::int64_t) channelCount * 4;
    dataEnd = dataBytes;
    return 0;
}

int VELSoundFile::identify (const char* path)
{
    // The extension comes from the last path component only, so "a.b/c" has none and is probed by
    // content.
    const char* name = std::strrchr (path, '/');
    name = name != nullptr ? name + 1 : path;
    const char* dot = std::strrchr (name, '.');
    const char* ext = dot != nullptr ? dot + 1 : "";

    // A matching extension commits to that container: a failing ".wav" is not probed as the other
    // types, and AIFF and AIFC only try each other.
    if (endsWithOneOf (ext, { "wav", "WAV", "wave" }))
    {
        fileType = code ("WAVE");
        return ReadWaveHeader();
    }
    if (endsWithOneOf (ext, { "sd2", "sd2f", "SD2", "SD2F" }))
    {
        fileType = code ("SDII");
        return -1;
    }
    if (endsWithOneOf (ext, { "aiff", "AIFF", "aif", "AIF" }))
    {
        fileType = code ("AIFF");
        return ReadAIFFHeader() == 0 ? 0 : ReadAIFCHeader();
    }
    if (endsWithOneOf (ext, { "aifc", "AIFC" }))
    {
        fileType = code ("AIFC");
        return ReadAIFCHeader() == 0 ? 0 : ReadAIFFHeader();
    }
    if (ReadWaveHeader() == 0)
        return 0;
    if (ReadAIFFHeader() == 0)
        return 0;
    if (ReadAIFCHeader() == 0)
        return 0;
    return ReadSunHeader();
}

int VELSoundFile::finishFrames()
{
    // Zero channels or bits would divide by zero; a negative size is a damaged header.
    if (channelCount == 0 || channelCount > maxChannels || bitsPerSample <= 0 || dataBytes < 0)
        return -1;
    // Frames from bytes: 88200 bytes of 16-bit stereo give 88200 x 8 / 32 = 22050.
    frameCount = dataBytes * 8 / ((std::int64_t) bitsPerSample * (std::int64_t) channelCount);
    return 0;
}

int VELSoundFile::ReadWaveHeader()
{
    // Large enough for the fmt fields up to and including the sample rate and the bytes after it,
    // read from the chunk's start.
    std::uint8_t h[22];
    if (! readAt (0, h, 12) || std::memcmp (h, "RIFF", 4) != 0 || std::memcmp (h + 8, "WAVE", 4) != 0)
        return -1;
    containerKnown = true;

    bool haveFormat = false, haveData = false;
    std::int64_t offset = 12;
    // Chunks may come in any order. Each step moves at least 8 bytes forward, so a missing chunk
    // ends the walk at a failed read.
    while (! (haveFormat && haveData))
    {
        // A chunk header that cannot be read ends the walk: the file lacks a required chunk.
        if (! readAt (offset, h, 8))
            return -1;
        const std::uint32_t size = le32 (h + 4);
        std::int64_t next = offset + 8 + (std::int64_t) size;
        // Chunks are padded to even length: a 3-byte chunk at offset 12 ends at 23, and the next
        // chunk starts at 24.
        next += next & 1;
        if (std::memcmp (h, "fmt ", 4) == 0)
        {
            if (! readAt (offset, h, 22))
                return -1;
            const std::uint16_t tag = le16 (h + 8);
            sampleRate = (std::int32_t) le32 (h + 12);
            // Read as a signed 16-bit value and widened, so a negative field becomes a huge count
            // that finishFrames refuses.
            channelCount = (std::uint32_t) (std::int32_t) (std::int16_t) le16 (h + 10);
            switch (tag)
            {
                case 1:
                {
                    std::uint8_t b[2];
                    // For PCM the bit width sits 22 bytes into the chunk, just past the 22 bytes
                    // read above.
                    if (! readAt (offset + 22, b, 2))
                        return -1;
                    bitsPerSample = le16 (b);
                    switch (bitsPerSample)
                    {
                        case 8:
                            sampleFormat = code ("us08");
                            break;
                        case 16:
                            sampleFormat = code ("si16");
                            break;
                        case 24:
                            sampleFormat = code ("si24");
                            break;
                        case 32:
                            sampleFormat = code ("si32");
                            break;
                        default:
                            // Setting encodingRefused is what lets open hand the file to the
                            // library reader.
                            encodingRefused = true;
                            return -1;
                    }
                    next = offset + (std::int64_t) size + 8;
                    break;
                }
                case 2:
                    sampleFormat = code ("msad");
                    bitsPerSample = 4;
                    encodingRefused = true;
                    return -1;
                case 17:
                    sampleFormat = code ("imad");
                    bitsPerSample = 4;
                    encodingRefused = true;
                    return -1;
                case 257:
                    sampleFormat = code ("mu08");
                    bitsPerSample = 8;
                    encodingRefused = true;
                    return -1;
                case 258:
                    sampleFormat = code ("al08");
                    bitsPerSample = 8;
                    encodingRefused = true;
                    return -1;
                case 259:
                    sampleFormat = code ("ibad");
                    bitsPerSample = 4;
                    encodingRefused = true;
                    return -1;
                default:
                    encodingRefused = true;
                    return -1; // float, extensible and others
            }
            haveFormat = true;
        }
        else if (std::memcmp (h, "data", 4) == 0)
        {
            // The size is taken as signed 32 bits: a size of 2^31 or more becomes negative and
            // finishFrames refuses it.
            dataBytes = (std::int32_t) size;
            dataStart = offset + 8;
            dataEnd = offset + 8 + (std::int64_t) size;
            haveData = true;
        }
        if (haveFormat && haveData)
            break;
        offset = next;
    }
    if (finishFrames() != 0)
        return -1;
    fileType = code ("WAVE");
    return 0;
}

namespace
{
// 0 marks an unsupported width, which takeSampleSize treats as a refused encoding.
std::uint32_t formatForSize (int bits)
{
    switch (bits)
    {
        case 8:
            return VELSoundFile::code ("si08");
        case 16:
            return VELSoundFile::code ("si16");
        case 24:
            return VELSoundFile::code ("si24");
        case 32:
            return VELSoundFile::code ("si32");
        default:
            return 0;
    }
}
} // namespace

int VELSoundFile::ReadAIFFHeader() { return readFormHeader (false); }

int VELSoundFile::ReadAIFCHeader() { return readFormHeader (true); }

int VELSoundFile::readFormHeader (bool aifc)
{
    // Bounded work area for the common chunk: a larger size field reads no further.
    constexpr std::size_t commonBytes = 30;
    std::uint8_t h[commonBytes];
    if (! readAt (0, h, 12) || std::memcmp (h, "FORM", 4) != 0 || std::memcmp (h + 8, aifc ? "AIFC" : "AIFF", 4) != 0)
        return -1;
    containerKnown = true;

    bool haveCommon = false, haveSound = false;
    std::int64_t offset = 12;
    // Each chunk moves the offset at least 8 bytes forward; a missing COMM or SSND ends the walk
    // with a failed read at the end of the file.
    while (true)
    {
        if (! readAt (offset, h, 8))
            return -1;
        const std::uint32_t size = be32 (h + 4);
        std::int64_t next = offset + 8 + (std::int64_t) size;
        next += next & 1;
        if (aifc && std::memcmp (h, "FVER", 4) == 0)
        {
            std::uint8_t stamp[4];
            // The version chunk must hold the one stamp value accepted here; anything else refuses
            // the file.
            if (! readAt (offset + 8, stamp, 4) || be32 (stamp) != 0xA2805140u)
                return -1;
            next = offset + (std::int64_t) size + 8;
        }
        else if (std::memcmp (h, "COMM", 4) == 0)
        {
            // The AIFC common chunk carries 4 more bytes, the compression type at offset 26.
            if (! readAt (offset, h, aifc ? commonBytes : 26))
                return -1;
            channelCount = (std::uint32_t) (std::int32_t) (std::int16_t) be16 (h + 8);
            // The frame count is unsigned 32 bits; the sample size is signed 16 bits and is
            // checked by takeSampleSize or takeCompression.
            frameCount = (std::int64_t) be32 (h + 10);
            const int sampleSize = (std::int16_t) be16 (h + 14);
            if (! rateFromExtended (h + 16, sampleRate))
                return -1;
            if (! (aifc ? takeCompression (be32 (h + 26), sampleSize) : takeSampleSize (sampleSize)))
                return -1;
            // Checked before the size is worked out: a damaged count (a negative 16-bit field
            // reads as 0xFFFFFFFF) would overflow it.
            if (channelCount == 0 || channelCount > maxChannels)
                return -1;
            // Example: 16 bits x 1000 frames x 2 channels / 8 = 4000 bytes; frameCount is already
            // known, so finishFrames is not used here.
            dataBytes = (std::int64_t) bitsPerSample * frameCount * (std::int64_t) channelCount / 8;
            // AIFF's common chunk is taken at its standard size whatever its size field says.
            next = aifc ? offset + (std::int64_t) size + 8 : offset + 26;
            haveCommon = true;
        }
        else if (std::memcmp (h, "SSND", 4) == 0)
        {
            if (! readAt (offset, h, 16))
                return -1;
            // Sample data starts after the 16-byte SSND header plus the chunk's offset field; the
            // sum is taken modulo 2^32 and then widened.
            dataStart = (std::int64_t) (std::uint32_t) ((std::uint32_t) offset + 16u + be32 (h + 8));
            // The data end comes from the chunk's size field, measured from the start of its body.
            dataEnd = offset + 8 + (std::int64_t) size;
            haveSound = true;
        }
        if (haveCommon && haveSound)
            break;
        offset = next;
    }
    fileType = code (aifc ? "AIFC" : "AIFF");
    return 0;
}

bool VELSoundFile::takeSampleSize (int sampleSize)
{
    // The width is stored even when it is refused, and a refusal sets encodingRefused so that the
    // library may try the file.
    bitsPerSample = sampleSize;
    sampleFormat = formatForSize (bitsPerSample);
    if (sampleFormat == 0)
    {
        encodingRefused = true;
        return false;
    }
    return true;
}

bool VELSoundFile::takeCompression (std::uint32_t type, int sampleSize)
{
    if (type == code ("NONE"))
        return takeSampleSize (sampleSize);
    if (type == code ("in08") || type == code ("in16") || type == code ("in24") || type == code ("in32"))
    {
        // For these types the width comes from the type code; the COMM sample size is ignored.
        bitsPerSample = type == code ("in08") ? 8 : type == code ("in16") ? 16 : type == code ("in24") ? 24 : 32;
        sampleFormat = formatForSize (bitsPerSample);
        return true;
    }
    if (type == code ("fl32") || type == code ("FL32"))
    {
        sampleFormat = code ("fl32");
        bitsPerSample = 32;
        return true;
    }
    // Compressed: named for the library reader, refused here.
    if (type == code ("ulaw"))
    {
        sampleFormat = code ("mu08");
        bitsPerSample = 8;
    }
    else if (type == code ("alaw"))
    {
        sampleFormat = code ("al08");
        bitsPerSample = 8;
    }
    else if (type == code ("ADP4"))
    {
        sampleFormat = code ("msad");
        bitsPerSample = 4;
    }
    else if (type == code ("ima4"))
    {
        sampleFormat = code ("imad");
        bitsPerSample = 4;
    }
    // Every type not accepted above, named or unknown, ends here as refused.
    encodingRefused = true;
    return false;
}

int VELSoundFile::ReadSunHeader()
{
    std::uint8_t h[24];
    // The 24-byte header holds the magic, data offset, data size, encoding, rate and channels,
    // each a big-endian 32-bit value.
    if (! readAt (0, h, 24) || std::memcmp (h, ".snd", 4) != 0)
        return -1;
    containerKnown = true;
    // Read as signed, so an offset of 2^31 or more is negative and refused below.
    const std::int32_t offsetField = (std::int32_t) be32 (h + 4);
    switch (be32 (h + 12))
    {
        case 1:
            sampleFormat = code ("mu08");
            bitsPerSample = 8;
            encodingRefused = true;
            return -1;
        case 2:
            sampleFormat = code ("si08");
            bitsPerSample = 8;
            break;
        case 3:
            sampleFormat = code ("si16");
            bitsPerSample = 16;
            break;
        case 4:
            sampleFormat = code ("si24");
            bitsPerSample = 24;
            break;
        case 5:
            sampleFormat = code ("si32");
            bitsPerSample = 32;
            break;
        case 6:
            sampleFormat = code ("fl32");
            bitsPerSample = 32;
            break;
        case 27:
            sampleFormat = code ("al08");
            bitsPerSample = 8;
            encodingRefused = true;
            return -1;
        default:
            encodingRefused = true;
            return -1;
    }
    sampleRate = (std::int32_t) be32 (h + 16);
    // Taken unsigned; finishFrames refuses 0 and counts above maxChannels.
    channelCount = be32 (h + 20);
    const std::int64_t length = fileLength();
    // The size field is not trusted: the data runs to the end of the file.
    if (length < 0 || offsetField < 0 || offsetField > length)
        return -1;
    dataStart = offsetField;
    dataEnd = length;
    // Example: a 1000-byte file with a data offset of 24 gives 976 data bytes.
    dataBytes = length - offsetField;
    if (finishFrames() != 0)
        return -1;
    fileType = code ("SUN ");
    return 0;
}

void VELSoundFile::ReadFloatBlock (float* out)
{
    // out must hold framesPerBlock x channelCount floats. It is zeroed first, so a short or failed
    // read leaves silence in the rest of the block.
    const std::int64_t samplesPerBlock = framesPerBlock * (std::int64_t) channelCount;
    std::fill (out, out + samplesPerBlock, 0.0f);
    // Clamping keeps the position within 0..frameCount; a read at the end fills the whole block
    // with silence.
    if (readPosition > frameCount)
        readPosition = frameCount;
    if (readPosition < 0)
        readPosition = 0;

    if (library.isOpen())
    {
        blockFrames = framesPerBlock;
        const std::int64_t n = std::min (frameCount - readPosition, framesPerBlock);
        if (n <= 0)
            return;
        // Sequential blocks need no seek (costly in compressed formats).
        if (readPosition != libraryPosition)
        {
            // A seek is made only when the position has moved. On failure, -1 forces a seek next
            // time, because a clamped readPosition is never negative.
            libraryPosition = library.seek (readPosition);
            if (libraryPosition != readPosition)
            {
                libraryPosition = -1;
                return;
            }
        }
        const std::int64_t m = library.readFloats (out, n);
        if (m <= 0)
            return;
        // The count the library returns is taken as frames and advances both positions.
        libraryPosition += m;
        readPosition += m;
        return;
    }

    const bool compressed = sampleFormat == code ("al08") || sampleFormat == code ("ibad")
                            || sampleFormat == code ("imad") || sampleFormat == code ("msad")
                            || sampleFormat == code ("mu08");
    // These encodings and an unusable layout give a silent block.
    if (compressed || fileHandle == nullptr || channelCount == 0 || bitsPerSample <= 0)
        return;

    const std::size_t bytesPerSample = (std::size_t) bitsPerSample / 8;
    if (bitsPerSample <= 8)
    {
        // The buffers only grow, so blocks of the same size reuse them.
        if ((std::int64_t) byteBuffer.size() < samplesPerBlock)
            byteBuffer.assign ((std::size_t) samplesPerBlock, 0);
    }
    else if (bitsPerSample == 16)
    {
        if ((std::int64_t) shortBuffer.size() < samplesPerBlock)
            shortBuffer.assign ((std::size_t) samplesPerBlock, 0);
    }
    else if ((std::int64_t) wordBuffer.size() < samplesPerBlock)
        wordBuffer.assign ((std::size_t) samplesPerBlock, 0);
    blockFrames = framesPerBlock;

    const std::int64_t n = std::min (frameCount - readPosition, framesPerBlock);
    if (n <= 0)
        return;
    // Byte offset of the frame: 2 channels of 16 bits at frame 1000 start 4000 bytes after
    // dataStart.
    const std::int64_t start = dataStart + (std::int64_t) channelCount * readPosition * bitsPerSample / 8;
    if (start < 0 || start > (std::int64_t) std::numeric_limits<long>::max()
        || std::fseek (fileHandle, (long) start, SEEK_SET) != 0)
        return;

    void* raw = bitsPerSample <= 8    ? (void*) byteBuffer.data()
                : bitsPerSample == 16 ? (void*) shortBuffer.data()
                                      : (void*) wordBuffer.data();
    const std::size_t wanted = (std::size_t) (n * (std::int64_t) channelCount);
    const std::size_t got = std::fread (raw, bytesPerSample, wanted, fileHandle);
    // A partial frame at the end of the file is dropped: 5 samples of stereo give 2 frames, and
    // only 4 samples are decoded.
    const std::int64_t m = (std::int64_t) got / (std::int64_t) channelCount;
    const std::size_t count = (std::size_t) (m * (std::int64_t) channelCount);

    const SampleScales scales { scale8, scale16, scale32 };
    // The WAVE flag tells decodeSamples whether the data uses WAVE's conventions (little-endian
    // byte order) or those of the big-endian containers.
    if (! decodeSamples (static_cast<const std::uint8_t*> (raw), count, sampleFormat, fileType == code ("WAVE"), scales,
                         out))
        return;
    // The position moves only after a successful decode, and only by whole frames.
    readPosition += m;
}
} // namespace revolva
