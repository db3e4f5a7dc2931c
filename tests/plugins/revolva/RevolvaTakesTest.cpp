// Recorded layers kept with the session: the take codec is exact for every float, damaged
// takes are refused, and a restored session plays the samples that were recorded.
#include "RevolvaRig.h"
#include "StateEnvelope.h"
#include "TakeCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using revolva::LoopLayer;
using revolva::TakeCodec;
using veltrane::testing::RevolvaRig;
using P = RevolvaAudioProcessor;

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

/** Samples every float class can be among: studio levels with full mantissas, 24-bit steps,
    values beyond full scale, tiny and subnormal values, both zeros, infinities and NaNs. */
std::vector<float> awkwardSamples (int n, std::uint32_t seed)
{
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (float) (seed >> 8) / 16777216.0f - 0.5f;
        float v = 0.4f * std::sin (0.013f * (float) i) + 0.2f * noise;
        switch (i % 97)
        {
            case 0:
                v = std::round (v * 8388608.0f) / 8388608.0f;
                break;
            case 1:
                v = 3.75f * v;
                break;
            case 2:
                v = 1.0e-30f * v;
                break;
            case 3:
                v = std::numeric_limits<float>::denorm_min() * (float) (i % 7);
                break;
            case 4:
                v = -0.0f;
                break;
            case 5:
                v = std::numeric_limits<float>::infinity();
                break;
            case 6:
                v = -std::numeric_limits<float>::infinity();
                break;
            case 7:
            {
                std::uint32_t nan = 0x7fc00000u | (seed >> 10);
                std::memcpy (&v, &nan, 4);
            }
            break;
            case 8:
                v = -1.0f;
                break;
            case 9:
                v = 0.99999994f;
                break;
            default:
                break;
        }
        x[(size_t) i] = v;
    }
    return x;
}

std::string attribute (const std::string& xml, const std::string& name)
{
    const auto at = xml.find (" " + name + "=\"");
    if (at == std::string::npos)
        return {};
    const auto start = at + name.size() + 3;
    return xml.substr (start, xml.find ('"', start) - start);
}

juce::MemoryBlock stateOf (P& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

/** Records `seconds` of a stereo signal of its own into a layer. */
void record (RevolvaRig& r, int layer, double seconds, std::uint32_t seed)
{
    r.p->setParameter (P::record1Param + layer, 1.0f);
    const auto left = awkwardSamples ((int) (seconds * veltrane::testing::testRate), seed);
    const auto right = awkwardSamples ((int) (seconds * veltrane::testing::testRate), seed + 1);
    for (size_t done = 0; done < left.size(); done += 512)
    {
        const int n = (int) std::min<size_t> (512, left.size() - done);
        r.block (n, [&] (int c, int i) {
            const float v = (c == 0 ? left : right)[done + (size_t) i];
            return std::isfinite (v) ? v : 0.0f; // the meters' input stays finite
        });
    }
    r.p->setParameter (P::record1Param + layer, 0.0f);
    r.block (64);
}

/** The text with the bits of one byte of its bytes changed (a digit of the base64 quad that
    carries it). */
std::string withByteChanged (const std::string& text, size_t byte)
{
    auto t = text;
    const size_t digit = byte / 3 * 4 + 1;
    t[digit] = t[digit] == 'A' ? 'B' : 'A';
    return t;
}

/** Offsets of a byte in the middle of a take's FLAC stream and of its residual stream. */
std::pair<size_t, size_t> streamMiddles (const std::string& text, int frames)
{
    const auto take = TakeCodec::parse (text.data(), text.size(), frames);
    if (take == nullptr)
        return { 0, 0 };
    return { (size_t) TakeCodec::headerBytes + take->flacBytes / 2,
             (size_t) TakeCodec::headerBytes + take->flacBytes + take->residualBytes / 2 };
}

bool sameBits (const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        if (bitsOf (a[i]) != bitsOf (b[i]))
            return false;
    return true;
}
} // namespace

TEST (TakeCodec, EveryFloatComesBackBitForBit)
{
    constexpr int n = 20000;
    const auto left = awkwardSamples (n, 1), right = awkwardSamples (n, 2);
    const auto text = TakeCodec::encode (left.data(), right.data(), n);
    ASSERT_FALSE (text.empty());
    // Fit for an XML attribute as it stands.
    EXPECT_EQ (text.find_first_not_of ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
               std::string::npos);
    const auto take = TakeCodec::parse (text.data(), text.size(), n);
    ASSERT_NE (take, nullptr);
    std::vector<float> l2 (n), r2 (n);
    ASSERT_TRUE (TakeCodec::decode (*take, l2.data(), r2.data()));
    EXPECT_TRUE (sameBits (left.data(), l2.data(), n));
    EXPECT_TRUE (sameBits (right.data(), r2.data(), n));
    // One take, one text.
    EXPECT_EQ (TakeCodec::encode (l2.data(), r2.data(), n), text);
}

TEST (TakeCodec, DamagedTextsAreRefused)
{
    constexpr int n = 4096;
    const auto left = awkwardSamples (n, 3), right = awkwardSamples (n, 4);
    const auto good = TakeCodec::encode (left.data(), right.data(), n);
    struct Case
    {
        const char* what;
        std::string text;
        int frames;
        bool parses; // refused by decode when it parses
    };
    auto with = [&] (size_t at, char c) {
        auto t = good;
        t[at] = c;
        return t;
    };
    const auto [flacMiddle, residualMiddle] = streamMiddles (good, n);
    const Case cases[] = {
        { "empty", "", n, false },
        { "not base64", with (10, '*'), n, false },
        { "cut short", good.substr (0, good.size() - 4), n, false },
        { "not a multiple of four", good.substr (0, good.size() - 1), n, false },
        { "other frame count", good, n + 1, false },
        { "other magic", with (0, 'w'), n, false },
        { "a FLAC byte changed", withByteChanged (good, flacMiddle), n, true },
        { "a residual byte changed", withByteChanged (good, residualMiddle), n, true },
    };
    for (const auto& c : cases)
    {
        auto take = TakeCodec::parse (c.text.data(), c.text.size(), c.frames);
        EXPECT_EQ (take != nullptr, c.parses) << c.what;
        if (take == nullptr)
            continue;
        std::vector<float> l2 (n), r2 (n);
        EXPECT_FALSE (TakeCodec::decode (*take, l2.data(), r2.data())) << c.what;
    }
}

TEST (RevolvaTakes, RecordedLayersComeBackWithTheSessionAndPlayTheSameSamples)
{
    RevolvaRig original;
    original.p->setParameter (P::attackParam, 0.0f);
    record (original, 0, 1.5, 10);
    record (original, 2, 0.7, 20);
    const auto saved = stateOf (*original.p);
    const auto xml = veltrane::testing::stateXml (saved);
    EXPECT_FALSE (attribute (xml, "layertake1").empty());
    EXPECT_FALSE (attribute (xml, "layertake3").empty());
    EXPECT_EQ (xml.find ("layertake2"), std::string::npos);
    EXPECT_EQ (xml.find ("layertake4"), std::string::npos);
    // After every attribute the state had before.
    EXPECT_LT (xml.find ("color="), xml.find ("layertake1"));

    // A fresh instance takes the layers over on its loader thread, exactly.
    RevolvaRig restored (2, 512);
    restored.p->setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (restored.p->waitForLayerFiles());
    for (int l = 0; l < P::numLayers; ++l)
    {
        EXPECT_TRUE (sameBits (restored.layer (l).leftBuffer, original.layer (l).leftBuffer, LoopLayer::layerLength))
            << l;
        EXPECT_TRUE (sameBits (restored.layer (l).rightBuffer, original.layer (l).rightBuffer, LoopLayer::layerLength))
            << l;
    }
    EXPECT_GT (restored.layer (0).peaks[3].load(), 0.1f); // the picture comes back too
    // Saved again, the restored instance gives the same bytes.
    EXPECT_EQ (stateOf (*restored.p), saved);

    // It plays what an instance holding the recording itself plays.
    auto plain = xml;
    for (const char* name : { " layertake1=\"", " layertake3=\"" })
    {
        const auto at = plain.find (name);
        plain.erase (at, plain.find ('"', at + std::strlen (name)) + 1 - at);
    }
    RevolvaRig reference;
    const auto plainState = veltrane::testing::stateEnvelope (plain);
    reference.p->setStateInformation (plainState.getData(), (int) plainState.getSize());
    for (int l : { 0, 2 })
    {
        std::memcpy (reference.layer (l).leftBuffer, original.layer (l).leftBuffer,
                     sizeof (float) * LoopLayer::layerLength);
        std::memcpy (reference.layer (l).rightBuffer, original.layer (l).rightBuffer,
                     sizeof (float) * LoopLayer::layerLength);
    }
    std::vector<float> fromRestored, fromReference;
    for (auto* r : { &restored, &reference })
    {
        r->p->setParameter (P::play1Param, 1.0f);
        r->p->setParameter (P::play1Param + 2, 1.0f);
        r->p->setParameter (P::end1Param, 0.05f);
        r->p->setParameter (P::end1Param + 2, 0.05f);
        auto& out = r == &restored ? fromRestored : fromReference;
        for (int k = 0; k < 60; ++k)
        {
            r->block (512);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    out.push_back (r->buffer.getSample (c, i));
        }
    }
    EXPECT_EQ (fromRestored, fromReference);
    float peak = 0.0f;
    for (float v : fromRestored)
        peak = std::max (peak, std::fabs (v));
    EXPECT_GT (peak, 0.05f);
}

TEST (RevolvaTakes, ATakeIsEncodedOnceAndSavedUntilItsLayerChanges)
{
    RevolvaRig r;
    // Nothing recorded: the plain state, with no attribute of its own.
    const auto plain = veltrane::testing::stateXml (stateOf (*r.p));
    EXPECT_EQ (plain.find ("layerfile"), std::string::npos);
    EXPECT_EQ (plain.find ("layertake"), std::string::npos);

    record (r, 1, 0.5, 30);
    const auto first = r.p->layerTakes().textToSave (1, 10000);
    ASSERT_NE (first, nullptr);
    stateOf (*r.p);
    EXPECT_EQ (r.p->layerTakes().textToSave (1, 0).get(), first.get()); // the same bytes, not encoded again

    // Recording again: nothing is saved while it records; the new take has a text of its own.
    r.p->setParameter (P::record1Param + 1, 1.0f);
    r.block (512, [] (int, int i) { return 0.1f * std::sin (0.01f * (float) i); });
    EXPECT_EQ (veltrane::testing::stateXml (stateOf (*r.p)).find ("layertake"), std::string::npos);
    r.p->setParameter (P::record1Param + 1, 0.0f);
    r.block (64);
    const auto second = r.p->layerTakes().textToSave (1, 10000);
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (*second != *first);

    // A layer filled to the end stops recording by itself and is a take.
    r.p->setParameter (P::record1Param + 3, 1.0f);
    for (int k = 0; k < LoopLayer::layerLength / 512 + 2; ++k)
        r.block (512, [] (int c, int i) { return 0.05f * (float) (c + 1) * std::sin (0.003f * (float) i); });
    EXPECT_EQ (r.p->getParameter (P::record1Param + 3), 0.0f);
    EXPECT_NE (r.p->layerTakes().textToSave (3, 10000), nullptr);

    // Cleared (its file switch turned off), a layer saves nothing again.
    r.p->closeFile (1);
    ASSERT_TRUE (r.settleFiles());
    const auto xml = veltrane::testing::stateXml (stateOf (*r.p));
    EXPECT_EQ (xml.find ("layertake2"), std::string::npos);
    EXPECT_NE (xml.find ("layertake4"), std::string::npos);
}

TEST (RevolvaTakes, ADamagedTakeLeavesItsLayerAsItWas)
{
    RevolvaRig original;
    record (original, 0, 0.5, 40);
    const auto xml = veltrane::testing::stateXml (stateOf (*original.p));
    const auto text = attribute (xml, "layertake1");
    ASSERT_FALSE (text.empty());

    RevolvaRig holder;
    record (holder, 0, 0.3, 50);
    const auto held = holder.p->layerTakes().textToSave (0, 10000);
    ASSERT_NE (held, nullptr);
    std::vector<float> before (holder.layer (0).leftBuffer, holder.layer (0).leftBuffer + LoopLayer::layerLength);

    auto replaced = [&] (const std::string& take) {
        auto s = xml;
        const auto at = s.find (text);
        return s.replace (at, text.size(), take);
    };
    const auto [flacMiddle, residualMiddle] = streamMiddles (text, LoopLayer::layerLength);
    const std::string damaged[] = {
        replaced (text.substr (0, text.size() / 2)),   // cut: refused at once
        replaced ("&amp;" + text.substr (5)),          // not base64
        replaced (withByteChanged (text, flacMiddle)), // refused by the loader
        replaced (withByteChanged (text, residualMiddle)),
    };
    for (const auto& state : damaged)
    {
        const auto bytes = veltrane::testing::stateEnvelope (state);
        holder.p->setStateInformation (bytes.getData(), (int) bytes.getSize());
        ASSERT_TRUE (holder.settleFiles());
        EXPECT_TRUE (sameBits (holder.layer (0).leftBuffer, before.data(), LoopLayer::layerLength));
        EXPECT_EQ (holder.p->layerTakes().textToSave (0, 10000).get(), held.get());
    }
    // Waiting for the layer files (as a host's restore does) returns only once the loader has
    // refused the take, however the loader's steps fall against the wait's checks: a save
    // then never carries the damaged text.
    const auto refused = veltrane::testing::stateEnvelope (damaged[2]);
    for (int round = 0; round < 300; ++round)
    {
        holder.p->setStateInformation (refused.getData(), (int) refused.getSize());
        ASSERT_TRUE (holder.p->waitForLayerFiles());
        ASSERT_EQ (holder.p->layerTakes().textToSave (0, 0).get(), held.get()) << "round " << round;
    }
}
