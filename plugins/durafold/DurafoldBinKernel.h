#pragma once

#include <cstdint>

/** The per-bin work of one phase-vocoder hop for one channel: the packed spectrum to
    magnitudes and phases, each bin's phase advance rescaled by `ratio`, the bins locked to
    the peaks of the magnitude spectrum, and back to packed form (both conversions the
    engine's). Bins whose magnitude is below 1e-5 restart their phase memory.

    Phases of a frame refer to its rotation, so the synthesis phase of a bin that (re)starts,
    and the phase of every bin relative to its peak, carry the turn that takes the analysis
    rotation to the synthesis rotation: without it each resynthesised frame comes out shifted
    circularly by (ratio - 1) x (N - 1) / 2 samples, its centre at the frame's edge at ratio 2.
    A peak is a bin louder than its lower neighbour and at least as loud as its upper one;
    every other bin climbs to its louder neighbour (the lower one on a tie) until it reaches
    one, and keeps its analysed phase difference to that peak (identity phase locking), so a
    partial's main lobe stays one shape however the stretch winds its phases.

    The propagation runs as one pass without library calls or branches, so the compiler
    vectorises it; a fix-up pass runs only when some bin needs more than one 2 pi wrap. The
    wraps are those of the plain per-bin loops: repeated subtraction of 2 pi in single
    precision.

    n: transform size (16..16384); packed, result: n floats in the engine's packing;
    magnitude, phase: n/2 + 1 floats each, the bins' magnitudes and their phases after the
    hop (radians), written; lastPhase, runningPhase: n/2 + 1 floats of radians, read and
    updated; fresh: n/2 + 1 flags, non-zero for a bin whose phase memory starts over (set
    here for every quiet bin); peakOf: n/2 + 1 ints of scratch; ratio: synthesis hop /
    analysis hop; rotationStep: (synthesis rotation - analysis rotation) mod n of this hop;
    pi, twoPi: the engine's single-precision constants. */
namespace durafold
{
struct BinPlanes
{
    float* magnitude;
    float* phase;
    float* lastPhase;
    float* runningPhase;
    std::uint8_t* fresh;
    int* peakOf;
};

void propagateBins (const float* packed, int n, float ratio, int rotationStep, const BinPlanes& bins,
                    float* result) noexcept;
} // namespace durafold
