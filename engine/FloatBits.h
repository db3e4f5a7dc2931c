#pragma once

#include <cstdint>
#include <cstring>

namespace veltrane
{
/** The bits of a float as an unsigned integer, and back: for keys ordered as the magnitudes
    they come from, and for exact residuals. */
inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

inline float floatOf (std::uint32_t u) noexcept
{
    float x;
    std::memcpy (&x, &u, sizeof x);
    return x;
}
} // namespace veltrane
