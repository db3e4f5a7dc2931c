// What an LV2 host outside JUCE reads of the suite's plug-ins: the values in use, asked for
// with patch:Get (as jalv, Qtractor and Ardour 9 ask) after instantiation, a state restore
// and a change the processing makes itself; state:StateChanged only for the plug-in's own
// changes; the version and maintainer its description gives.

#include "AllocationCounter.h"
#include "HostedPlugins.h"
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace veltrane::testing
{
void PrintTo (const Bundle& b, std::ostream* os) { *os << bundleName (b); }
} // namespace veltrane::testing

namespace
{
using veltrane::testing::Bundle;
using veltrane::testing::Lv2Host;

std::vector<Bundle> lv2Bundles()
{
    std::vector<Bundle> result;
    for (auto& b : veltrane::testing::findBundles())
        if (b.format == "LV2")
            result.push_back (b);
    return result;
}

std::string uriOf (const Bundle& b) { return b.location.substr (b.location.find ('|') + 1); }

std::unique_ptr<Lv2Host> open (const Bundle& b)
{
    const auto folder = b.location.substr (0, b.location.find ('|'));
    return std::make_unique<Lv2Host> (folder + "/" + b.plugin + ".lv2", uriOf (b));
}

juce::String idOf (juce::AudioProcessorParameter* p)
{
    return dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID;
}

/** The LV2 property of each of a processor's parameters, in index order. */
std::vector<std::string> propertiesOf (const Bundle& b, juce::AudioProcessor& p)
{
    std::vector<std::string> result;
    for (auto* param : p.getParameters())
        result.push_back (uriOf (b) + ":" + idOf (param).toStdString());
    return result;
}

int indexOf (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* param : p.getParameters())
        if (idOf (param) == id)
            return param->getParameterIndex();
    ADD_FAILURE() << "no parameter " << id;
    return 0;
}

/** Runs blocks for `ms` milliseconds, long enough for the plug-in's message thread to hand
    on what it announces every 50 ms, and gathers what the plug-in writes. */
Lv2Host::Output settle (Lv2Host& host, int ms = 300)
{
    Lv2Host::Output all;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (std::chrono::steady_clock::now() < end)
    {
        const auto out = host.run();
        all.sets.insert (all.sets.end(), out.sets.begin(), out.sets.end());
        all.stateChanged += out.stateChanged;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return all;
}

/** patch:Get of everything gives each parameter once, at the processor's value. */
void expectAnswerEquals (Lv2Host& host, const std::vector<std::string>& properties, juce::AudioProcessor& expected)
{
    host.patchGet();
    const auto answer = host.run();
    EXPECT_EQ (answer.sets.size(), properties.size());
    EXPECT_EQ (answer.stateChanged, 0);
    for (size_t i = 0; i < properties.size(); ++i)
    {
        EXPECT_EQ (answer.setsOf (properties[i]), 1) << properties[i];
        EXPECT_EQ (answer.valueOf (properties[i]), expected.getParameters()[(int) i]->getValue()) << properties[i];
    }
}

class Lv2PatchGet : public ::testing::TestWithParam<Bundle>
{
};

TEST_P (Lv2PatchGet, HostsReadTheValuesInUse)
{
    const auto& bundle = GetParam();
    auto host = open (bundle);
    ASSERT_TRUE (host->ok()) << host->error();
    auto construction = veltrane::testing::createDirect (bundle.plugin);
    const auto properties = propertiesOf (bundle, *construction);
    const auto declared = host->parameters();
    ASSERT_EQ (std::set<std::string> (declared.begin(), declared.end()),
               std::set<std::string> (properties.begin(), properties.end()));

    {
        SCOPED_TRACE ("after instantiation");
        // Unasked, once the host runs the plug-in: every value, and no change of the session.
        const auto first = host->run();
        EXPECT_EQ (first.sets.size(), properties.size());
        EXPECT_EQ (first.stateChanged, 0);
        const auto later = settle (*host);
        EXPECT_TRUE (later.sets.empty());
        EXPECT_EQ (later.stateChanged, 0);
        expectAnswerEquals (*host, properties, *construction);

        host->patchGet (properties[1]);
        const auto one = host->run();
        ASSERT_EQ (one.sets.size(), 1u);
        EXPECT_EQ (one.sets[0].first, properties[1]);
        EXPECT_EQ (one.sets[0].second, construction->getParameters()[1]->getValue());
    }
    {
        SCOPED_TRACE ("after the host sets a value");
        const auto color = uriOf (bundle) + ":color";
        host->patchSet (color, 0.25f);
        const auto set = host->run();
        EXPECT_TRUE (set.sets.empty());
        EXPECT_EQ (set.stateChanged, 0);
        host->patchGet (color);
        EXPECT_EQ (host->run().valueOf (color), 0.25f);
    }
    {
        SCOPED_TRACE ("after a state restore");
        auto saved = veltrane::testing::createDirect (bundle.plugin);
        saved->getParameters()[indexOf (*saved, "ingain")]->setValue (0.3f);
        saved->getParameters()[indexOf (*saved, "outgain")]->setValue (0.7f);
        saved->getParameters()[indexOf (*saved, "color")]->setValue (0.125f);
        juce::MemoryBlock state;
        saved->getStateInformation (state);
        ASSERT_TRUE (host->restore (state.toBase64Encoding().toStdString()));
        // A restored state is opaque to the host: it hears every value, and the session
        // it has just loaded is not changed by that, even when the plug-in's message thread
        // announces the restored values before the host runs the plug-in again.
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        const auto restored = host->run();
        EXPECT_EQ (restored.sets.size(), properties.size());
        EXPECT_EQ (restored.stateChanged, 0);
        const auto later = settle (*host);
        EXPECT_TRUE (later.sets.empty());
        EXPECT_EQ (later.stateChanged, 0);
        expectAnswerEquals (*host, properties, *saved);
    }
}

TEST_P (Lv2PatchGet, AnsweringAllocatesNothing)
{
    if (! veltrane::testing::AllocationCounter::available())
        GTEST_SKIP() << "sanitizer build";
    const auto& bundle = GetParam();
    auto host = open (bundle);
    ASSERT_TRUE (host->ok()) << host->error();
    host->run();
    host->patchGet();
    veltrane::testing::AllocationCounter counter ((bundle.plugin + ".lv2/").c_str());
    const auto answer = host->run();
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_FALSE (answer.sets.empty());
}

/** A fixed tempo for the processor linked directly. */
struct TempoHead final : juce::AudioPlayHead
{
    explicit TempoHead (double b)
        : bpm (b)
    {
    }
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }
    double bpm;
};

struct ProcessingCase
{
    const char* plugin;
    const char* hostSets; // the parameter the host sets to 1
    double tempo;         // the transport's tempo (0: none)
    const char* changed;  // the parameter the processing then changes itself
};

void PrintTo (const ProcessingCase& c, std::ostream* os) { *os << c.plugin << " " << c.changed; }

class Lv2ProcessingSetsValue : public ::testing::TestWithParam<ProcessingCase>
{
};

TEST_P (Lv2ProcessingSetsValue, HostHearsItAndMarksTheSessionChanged)
{
    const auto c = GetParam();
    const auto bundles = lv2Bundles();
    const auto it = std::find_if (bundles.begin(), bundles.end(), [&] (auto& b) { return b.plugin == c.plugin; });
    if (it == bundles.end())
        GTEST_SKIP() << c.plugin << " is not built";
    auto host = open (*it);
    ASSERT_TRUE (host->ok()) << host->error();

    // What the processing sets, from the processor linked directly.
    auto direct = veltrane::testing::createDirect (c.plugin);
    TempoHead head (c.tempo);
    if (c.tempo > 0)
        direct->setPlayHead (&head);
    const int changed = indexOf (*direct, c.changed);
    const float before = direct->getParameters()[changed]->getValue();
    direct->getParameters()[indexOf (*direct, c.hostSets)]->setValue (1.0f);
    direct->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        direct->processBlock (buffer, midi);
    }
    const float expected = direct->getParameters()[changed]->getValue();
    // Not what the host last heard of that parameter: a change the plug-in made itself.
    ASSERT_NE (expected, std::string (c.changed) == c.hostSets ? 1.0f : before);

    const auto property = uriOf (*it) + ":" + c.changed;
    host->run();
    host->patchSet (uriOf (*it) + ":" + c.hostSets, 1.0f);
    Lv2Host::Output heard;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    while (heard.stateChanged == 0 && std::chrono::steady_clock::now() < end)
    {
        if (c.tempo > 0)
            host->tempo (c.tempo);
        const auto out = host->run();
        heard.sets.insert (heard.sets.end(), out.sets.begin(), out.sets.end());
        heard.stateChanged += out.stateChanged;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_EQ (heard.stateChanged, 1);
    EXPECT_EQ (heard.valueOf (property), expected);

    if (c.tempo > 0)
        host->tempo (c.tempo);
    host->patchGet (property);
    EXPECT_EQ (host->run().valueOf (property), expected);
}

INSTANTIATE_TEST_SUITE_P (ProcessorSet, Lv2ProcessingSetsValue,
                          ::testing::Values (ProcessingCase { "quorrel", "phasereset", 0.0, "phasereset" },
                                             ProcessingCase { "durafold", "tempolock", 90.0, "rate" }),
                          [] (const auto& test) { return std::string (test.param.plugin); });

TEST_P (Lv2PatchGet, DescriptionGivesTheSuiteVersionAndNoEmptyLinks)
{
    const auto& bundle = GetParam();
    auto host = open (bundle);
    ASSERT_TRUE (host->ok()) << host->error();
    const std::string doap = "http://usefulinc.com/ns/doap#", foaf = "http://xmlns.com/foaf/0.1/";
    EXPECT_EQ (host->described ({ doap + "release", doap + "revision" }),
               std::vector<std::string> { VELTRANE_VERSION });
    // An empty link names the description file itself; the suite names no web site or mail.
    EXPECT_TRUE (host->described ({ doap + "maintainer", foaf + "homepage" }).empty());
    EXPECT_TRUE (host->described ({ doap + "maintainer", foaf + "mbox" }).empty());
    EXPECT_EQ (host->described ({ doap + "maintainer", foaf + "name" }), std::vector<std::string> { "Veltrane" });
}

INSTANTIATE_TEST_SUITE_P (Bundles, Lv2PatchGet, ::testing::ValuesIn (lv2Bundles()),
                          [] (const auto& test) { return test.param.plugin; });
} // namespace
