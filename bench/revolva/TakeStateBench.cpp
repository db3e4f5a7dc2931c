// revolva's takes in the saved state: the state of four full recorded layers saved again
// (after the first encoding), restored into a fresh instance that is playing, and one layer
// encoded and decoded; beside them the encodings the take codec was chosen over. Wall-clock
// times (the loader thread does the restoring), at 48 kHz.
#include "RevolvaAudioProcessor.h"
#include "TakeCodec.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using revolva::LoopLayer;
using revolva::TakeCodec;

namespace
{
constexpr double rate = 48000.0;
constexpr int frames = LoopLayer::layerLength;

/** A take as a studio track gives it: plucked harmonic notes with vibrato, a noise floor and
    a fader's gain, so the samples use their whole mantissas; on24Bits: the same straight from
    a 24-bit interface (every sample a 24-bit step). */
void take (std::vector<float>& left, std::vector<float>& right, int seed, bool on24Bits)
{
    left.resize (frames);
    right.resize (frames);
    std::uint32_t noise = 12345u + (std::uint32_t) seed;
    for (int i = 0; i < frames; ++i)
    {
        const double t = (double) i / rate;
        const double note = 110.0 * std::pow (2.0, (double) ((i / 24000 + seed) % 12) / 12.0);
        const double age = (double) (i % 24000) / rate;
        double x = 0.0;
        for (int h = 1; h <= 6; ++h)
            x += std::sin (2.0 * 3.141592653589793 * note * h * (t + 0.0005 * std::sin (5.0 * t))) / h;
        x *= 0.25 * std::exp (-3.0 * age);
        noise = noise * 1664525u + 1013904223u;
        const double hiss = 0.002 * ((double) (noise >> 8) / 16777216.0 - 0.5);
        float l = (float) (x + hiss), r = (float) (0.9 * x - hiss);
        if (on24Bits)
        {
            l = (float) (std::nearbyint (l * 8388608.0) / 8388608.0);
            r = (float) (std::nearbyint (r * 8388608.0) / 8388608.0);
        }
        else
        {
            l *= 0.8912509f; // -1 dB on the fader
            r *= 0.8912509f;
        }
        left[(size_t) i] = l;
        right[(size_t) i] = r;
    }
}

/** A prepared processor whose four layers hold recorded takes, already saved once. */
std::unique_ptr<RevolvaAudioProcessor> fourTakes (bool on24Bits)
{
    auto p = std::make_unique<RevolvaAudioProcessor>();
    p->setRateAndBufferSizeDetails (rate, 512);
    p->prepareToPlay (rate, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> left, right;
    for (int l = 0; l < RevolvaAudioProcessor::numLayers; ++l)
    {
        // Each layer records a take of its own until it is full and stops by itself.
        take (left, right, l, on24Bits);
        p->setParameter (RevolvaAudioProcessor::record1Param + l, 1.0f);
        for (int start = 0; start < frames + 1024; start += 512)
        {
            for (int i = 0; i < 512; ++i)
            {
                const bool in = start + i < frames;
                buffer.setSample (0, i, in ? left[(size_t) (start + i)] : 0.0f);
                buffer.setSample (1, i, in ? right[(size_t) (start + i)] : 0.0f);
            }
            p->processBlock (buffer, midi);
        }
    }
    return p;
}

juce::MemoryBlock saved (RevolvaAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

void saveFourTakes (benchmark::State& state)
{
    auto p = fourTakes (state.range (0) == 24);
    const auto first = std::chrono::steady_clock::now();
    const auto bytes = saved (*p); // waits for the loader's first encoding
    state.counters["first_save_ms"] =
        std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - first).count();
    for (auto _ : state)
    {
        juce::MemoryBlock b;
        p->getStateInformation (b);
        benchmark::DoNotOptimize (b.getData());
    }
    state.counters["state_bytes"] = (double) bytes.getSize();
    state.counters["of_raw"] = (double) bytes.getSize() / (4.0 * 2.0 * frames * sizeof (float));
}

void restoreFourTakes (benchmark::State& state)
{
    auto source = fourTakes (state.range (0) == 24);
    const auto bytes = saved (*source);
    source.reset();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto p = std::make_unique<RevolvaAudioProcessor>();
        p->setRateAndBufferSizeDetails (rate, 512);
        p->prepareToPlay (rate, 512);
        state.ResumeTiming();
        // A host restores while playing: blocks adopt each layer as the loader finishes it.
        p->setStateInformation (bytes.getData(), (int) bytes.getSize());
        while (p->isFileWorkPending())
        {
            buffer.clear();
            p->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
}

void encodeOneTake (benchmark::State& state)
{
    std::vector<float> left, right;
    take (left, right, 0, state.range (0) == 24);
    std::string text;
    for (auto _ : state)
        text = TakeCodec::encode (left.data(), right.data(), frames);
    state.counters["text_bytes"] = (double) text.size();
    state.counters["of_raw"] = (double) text.size() * 3.0 / 4.0 / (2.0 * frames * sizeof (float));
}

void decodeOneTake (benchmark::State& state)
{
    std::vector<float> left, right, l2 (frames), r2 (frames);
    take (left, right, 0, state.range (0) == 24);
    const auto text = TakeCodec::encode (left.data(), right.data(), frames);
    bool exact = true;
    for (auto _ : state)
    {
        auto parsed = TakeCodec::parse (text.data(), text.size(), frames);
        exact = parsed != nullptr && TakeCodec::decode (*parsed, l2.data(), r2.data());
    }
    exact = exact && std::memcmp (left.data(), l2.data(), sizeof (float) * frames) == 0
            && std::memcmp (right.data(), r2.data(), sizeof (float) * frames) == 0;
    state.counters["exact"] = exact ? 1.0 : 0.0;
}

// The encodings the codec was chosen over, on the same take.

/** JUCE's zlib stream over the samples' bytes as they are. */
void gzipRaw (benchmark::State& state)
{
    std::vector<float> left, right;
    take (left, right, 0, state.range (0) == 24);
    size_t bytes = 0;
    for (auto _ : state)
    {
        juce::MemoryOutputStream out;
        {
            juce::GZIPCompressorOutputStream zip (out, 6);
            zip.write (left.data(), sizeof (float) * frames);
            zip.write (right.data(), sizeof (float) * frames);
        }
        bytes = out.getDataSize();
    }
    state.counters["of_raw"] = (double) bytes / (2.0 * frames * sizeof (float));
}

struct Memory
{
    std::vector<std::uint8_t> bytes;
    sf_count_t position = 0;
};

sf_count_t length (void* m) { return (sf_count_t) static_cast<Memory*> (m)->bytes.size(); }
sf_count_t seek (sf_count_t o, int whence, void* m)
{
    auto& mem = *static_cast<Memory*> (m);
    mem.position = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? mem.position : (sf_count_t) mem.bytes.size()) + o;
    return mem.position;
}
sf_count_t read (void* d, sf_count_t n, void* m)
{
    auto& mem = *static_cast<Memory*> (m);
    const auto a = std::max<sf_count_t> (0, std::min (n, (sf_count_t) mem.bytes.size() - mem.position));
    std::memcpy (d, mem.bytes.data() + mem.position, (size_t) a);
    mem.position += a;
    return a;
}
sf_count_t write (const void* s, sf_count_t n, void* m)
{
    auto& mem = *static_cast<Memory*> (m);
    if (mem.position + n > (sf_count_t) mem.bytes.size())
        mem.bytes.resize ((size_t) (mem.position + n));
    std::memcpy (mem.bytes.data() + mem.position, s, (size_t) n);
    mem.position += n;
    return n;
}
sf_count_t tell (void* m) { return static_cast<Memory*> (m)->position; }

/** libsndfile's FLAC through virtual I/O: 24-bit integer samples at most, so float samples
    come back rounded (counter "exact" 0). */
void flacOnly (benchmark::State& state)
{
    std::vector<float> left, right;
    take (left, right, 0, state.range (0) == 24);
    std::vector<float> interleaved (2 * (size_t) frames), back (2 * (size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        interleaved[2 * (size_t) i] = left[(size_t) i];
        interleaved[2 * (size_t) i + 1] = right[(size_t) i];
    }
    SF_VIRTUAL_IO io { length, seek, read, write, tell };
    Memory m;
    for (auto _ : state)
    {
        m = {};
        SF_INFO info {};
        info.samplerate = (int) rate;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
        SNDFILE* f = sf_open_virtual (&io, SFM_WRITE, &info, &m);
        sf_writef_float (f, interleaved.data(), frames);
        sf_close (f);
    }
    m.position = 0;
    SF_INFO info {};
    SNDFILE* f = sf_open_virtual (&io, SFM_READ, &info, &m);
    sf_readf_float (f, back.data(), frames);
    sf_close (f);
    state.counters["of_raw"] = (double) m.bytes.size() / (2.0 * frames * sizeof (float));
    state.counters["exact"] = back == interleaved ? 1.0 : 0.0;
}
} // namespace

// Argument: 32 for a take with whole float mantissas, 24 for one of 24-bit steps.
BENCHMARK (saveFourTakes)
    ->Arg (32)
    ->Arg (24)
    ->Unit (benchmark::kMillisecond)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
BENCHMARK (restoreFourTakes)->Arg (32)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (encodeOneTake)->Arg (32)->Arg (24)->Unit (benchmark::kMillisecond);
BENCHMARK (decodeOneTake)->Arg (32)->Arg (24)->Unit (benchmark::kMillisecond);
BENCHMARK (gzipRaw)->Arg (32)->Arg (24)->Unit (benchmark::kMillisecond);
BENCHMARK (flacOnly)->Arg (32)->Arg (24)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
