#include "ShortTimeTransform.h"

#include "TransformSize.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace veltrane
{
ShortTimeTransform::ShortTimeTransform (bool unityWindowSumIn, int overlapShift, int initialKind)
    : hopShift (overlapShift),
      hopSize (transformSize >> overlapShift),
      hopInverse (1.0f / (float) hopSize),
      shapeKind (initialKind),
      unityWindowSum (unityWindowSumIn)
{
    analysisWindow = RealFft::allocateAligned (maxFFTSize);
    synthesisWindow = RealFft::allocateAligned (maxFFTSize);
    for (int c = 0; c < maxChannels; ++c)
    {
        fftInput[c] = RealFft::allocateAligned (maxFFTSize);
        spectrum[c] = RealFft::allocateAligned (maxFFTSize);
        outputSpectrum[c] = RealFft::allocateAligned (maxFFTSize);
        timeBuffer[c] = RealFft::allocateAligned (maxFFTSize);
    }
    rebuildWindows();
}

ShortTimeTransform::~ShortTimeTransform()
{
    RealFft::freeAligned (analysisWindow);
    RealFft::freeAligned (synthesisWindow);
    for (int c = 0; c < maxChannels; ++c)
        for (float* b : { fftInput[c], spectrum[c], outputSpectrum[c], timeBuffer[c] })
            RealFft::freeAligned (b);
}

void ShortTimeTransform::setFFTSize (int n)
{
    log2N = (int) std::log2 ((float) n);
    transformSize = 1 << log2N;
    hopSize = transformSize >> hopShift;
    hopInverse = 1.0f / (float) hopSize;
    for (int c = 0; c < maxChannels; ++c)
        for (float* b : { timeBuffer[c], spectrum[c], outputSpectrum[c] })
            std::memset (b, 0, sizeof (float) * maxFFTSize);
    rebuildWindows();
}

ShortTimeTransform::Configuration ShortTimeTransform::applyBands (float bands, int newKind)
{
    const int n = transformSizeForBands (bands);
    if (n != transformSize)
    {
        hopShift = 3;
        shapeKind = newKind;
        setFFTSize (n);
        return { true, transformSize };
    }
    if (newKind != shapeKind)
    {
        shapeKind = newKind;
        rebuildWindows();
    }
    return { false, transformSize };
}

void ShortTimeTransform::rebuildWindows()
{
    fillWindow (shapeKind, analysisWindow, transformSize);
    std::memcpy (synthesisWindow, analysisWindow, sizeof (float) * (size_t) transformSize);
    const int n = transformSize;
    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
        sum += analysisWindow[k];
    const float g = (unityWindowSum ? 1.0f : 2.0f) / sum;
    for (int k = 0; k < n; ++k)
    {
        analysisWindow[k] *= g;
        synthesisWindow[k] *= g;
    }
    float q = 0.0f;
    for (int j = 0; j * hopSize < n; ++j)
        q += synthesisWindow[j * hopSize] * synthesisWindow[j * hopSize];
    const float s = 0.5f / ((float) n * q);
    for (int k = 0; k < n; ++k)
        synthesisWindow[k] *= s;
}

void ShortTimeTransform::forwardTransform (const float* alignedInput, float* halfcomplex) noexcept
{
    fft.forward (alignedInput, halfcomplex, log2N);
}

void ShortTimeTransform::inverseTransform (const float* halfcomplex, float* alignedOutput) noexcept
{
    fft.inverse (halfcomplex, alignedOutput, log2N);
}
} // namespace veltrane
