// Every installed .clap of the suite processing in the tests' CLAP host: every common rate and
// block size with automation, notes and transport, automation at its sample, non-finite input,
// allocation on the audio thread, values the processing sets reaching the host, and the editor
// in an X11 window of the host's.
#include "AllocationCounter.h"
#include "ClapHostedFixture.h"

#include <cstdlib>
#include <limits>

using namespace veltrane::testing;

TEST_P (ClapHosted, EveryRateAndBlockSizeWithAutomationNotesAndTransportGivesFiniteOutput)
{
    const bool notes = reference->acceptsMidi();
    const int numParams = reference->getNumParameters();
    juce::Random random (14);
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (uint32_t block : { 1u, 7u, 64u, 512u, 1024u, 4096u })
        {
            ASSERT_TRUE (instance->activate (rate, block));
            Buffers buffers (block);
            ClapEvents events, out;
            const uint32_t total = std::max (2 * block, 6000u);
            bool finite = true;
            instance->onAudioThread ([&] {
                for (uint32_t done = 0, n = 0; done < total && finite; done += block, ++n)
                {
                    events.clear();
                    out.clear();
                    // Automation at its sample, notes in both dialects, the transport moving on.
                    for (int k = random.nextInt (3); k > 0; --k)
                        events.paramValue ((uint32_t) random.nextInt ((int) block),
                                           (clap_id) random.nextInt (numParams), random.nextFloat());
                    if (notes && n % 3 == 0)
                    {
                        const auto key = (uint8_t) (48 + random.nextInt (24));
                        events.midi (0, 0x90, key, 100);
                        events.note (block / 2, n % 2 ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF, key, 0.8);
                        events.midi (block - 1, 0xE0, 0, (uint8_t) random.nextInt (128));
                    }
                    const auto transport = makeTransport (60.0 + 60.0 * (n % 3), done / rate);
                    buffers.noise (random, block);
                    buffers.prepare (n % 2 == 0);
                    if (instance->process (buffers.inputs, buffers.outputs, block, events, out, &transport)
                        != CLAP_PROCESS_CONTINUE)
                        finite = false;
                    finite = finite && buffers.finite (block);
                }
            });
            ASSERT_TRUE (finite) << "rate " << rate << " block " << block;
        }
    instance->deactivate();
}

TEST_P (ClapHosted, AutomationTakesEffectAtItsSample)
{
    // durafold's dry path scales every sample by the gains of its block: an "outgain" point
    // in the middle of a block must change the output from that sample on.
    if (GetParam() != "durafold")
        GTEST_SKIP() << "its gains act on whole transform frames";
    ASSERT_TRUE (instance->activate (48000.0, 512));
    const auto wetdry = (clap_id) indexOf (*reference, "wetdry");
    const auto ingain = (clap_id) indexOf (*reference, "ingain");
    const auto outgain = (clap_id) indexOf (*reference, "outgain");
    Buffers buffers (512);
    ClapEvents setup, point, none, out;
    setup.paramValue (0, wetdry, 0.0); // dry only
    setup.paramValue (0, ingain, 0.5); // 0 dB
    setup.paramValue (0, outgain, 0.5);
    point.paramValue (300, outgain, 0.75); // +10 dB from sample 300
    juce::Random random (19);
    std::vector<float> input;
    instance->onAudioThread ([&] {
        for (int b = 0; b < 4; ++b)
        {
            buffers.noise (random, 512);
            buffers.prepare (false);
            instance->process (buffers.inputs, buffers.outputs, 512, b == 0 ? setup : none, out);
        }
        buffers.noise (random, 512);
        input = buffers.in[0];
        buffers.prepare (false);
        instance->process (buffers.inputs, buffers.outputs, 512, point, out);
    });
    const float gain = std::pow (10.0f, 0.5f);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (buffers.outputs[0][i], input[(size_t) i] * (i < 300 ? 1.0f : gain), 1e-5f) << "sample " << i;
}

TEST_P (ClapHosted, SilenceAndNonFiniteInputNeverPoisonTheOutput)
{
    ASSERT_TRUE (instance->activate (48000.0, 512));
    Buffers buffers (512);
    ClapEvents none, out;
    juce::Random random (15);
    bool silenceFinite = true, afterwardsFinite = true;
    instance->onAudioThread ([&] {
        for (int b = 0; b < 94; ++b) // a second of silence
        {
            buffers.silence();
            buffers.prepare (true);
            instance->process (buffers.inputs, buffers.outputs, 512, none, out);
            silenceFinite = silenceFinite && buffers.finite (512);
        }
        buffers.noise (random, 512);
        buffers.in[0][3] = std::numeric_limits<float>::quiet_NaN();
        buffers.in[1][9] = std::numeric_limits<float>::infinity();
        buffers.in[0][300] = -std::numeric_limits<float>::infinity();
        buffers.prepare (false);
        instance->process (buffers.inputs, buffers.outputs, 512, none, out);
        for (int b = 0; b < 140 + 20; ++b) // longer than a frame or a grain, then checked
        {
            buffers.noise (random, 512);
            buffers.prepare (b % 2 == 0);
            instance->process (buffers.inputs, buffers.outputs, 512, none, out);
            if (b >= 140)
                afterwardsFinite = afterwardsFinite && buffers.finite (512);
        }
    });
    EXPECT_TRUE (silenceFinite);
    EXPECT_TRUE (afterwardsFinite);
}

TEST_P (ClapHosted, ProcessAllocatesNothingWithAutomationNotesAndTransport)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    ASSERT_TRUE (instance->activate (48000.0, 512));
    const std::string library = GetParam() + ".clap";
    const int gains[] = { indexOf (*reference, "ingain"), indexOf (*reference, "outgain") };
    const int bands = indexOf (*reference, "bands");
    Buffers buffers (512);
    ClapEvents events, out;
    juce::Random random (16);
    std::size_t total = 0;
    instance->onAudioThread ([&] {
        for (int b = 0; b < 202; ++b)
        {
            events.clear();
            out.clear();
            events.paramValue ((uint32_t) random.nextInt (512), (clap_id) gains[b % 2], 0.3 + 0.4 * random.nextFloat());
            if (b % 50 == 25)
                events.paramValue (100, (clap_id) bands, b % 100 == 25 ? 0.8 : 0.4);
            if (reference->acceptsMidi())
            {
                events.midi (10, b % 2 ? 0x80 : 0x90, 60, 90);
                events.note (200, b % 2 ? CLAP_EVENT_NOTE_OFF : CLAP_EVENT_NOTE_ON, 67, 0.5);
                events.midi (300, 0xE0, 0, (uint8_t) (b % 128));
            }
            const auto transport = makeTransport (b < 100 ? 120.0 : 90.0, b * 512 / 48000.0);
            buffers.noise (random, 512);
            buffers.prepare (b % 2 == 0);
            // The first blocks may settle what the host or the plug-in does once.
            AllocationCounter counter (library.c_str());
            instance->process (buffers.inputs, buffers.outputs, 512, events, out, &transport);
            if (b >= 2)
                total += counter.count();
        }
    });
    EXPECT_EQ (total, 0u);
}

TEST_P (ClapHosted, ValuesTheProcessingSetsReachTheHostAsOutputEvents)
{
    struct Case
    {
        const char* plugin;
        const char* lockName;   // switched on first (none: nothing to switch)
        const char* changeName; // set by the host, changed back by the processing
        const char* followName; // the value the processing sets
        double expected;
    };
    // The host tempo of 90 bpm as durafold's "rate" and revolva's "bpm" follow it, and
    // quorrel's "phasereset" springing back.
    const Case cases[] = {
        { "durafold", "tempolock", nullptr, "rate", (std::log10 (90.0 / 60.0) + 0.60206) * 0.830482 },
        { "revolva", "bpmlock", nullptr, "bpm",
          (std::log2 ((float) (90.0 * 0.01666666753590107) * 60.0f) - 4.9068904f) * 0.25f },
        { "quorrel", nullptr, "phasereset", "phasereset", 0.0 },
    };
    const Case* c = nullptr;
    for (auto& k : cases)
        if (GetParam() == k.plugin)
            c = &k;
    if (c == nullptr)
        GTEST_SKIP() << "sets no value itself";
    ASSERT_TRUE (instance->activate (48000.0, 512));
    const auto follow = (clap_id) indexOf (*reference, c->followName);
    Buffers buffers (512);
    ClapEvents events, none, out;
    if (c->lockName != nullptr)
        events.paramValue (0, (clap_id) indexOf (*reference, c->lockName), 1.0);
    if (c->changeName != nullptr)
        events.paramValue (0, (clap_id) indexOf (*reference, c->changeName), 1.0);
    const auto transport = makeTransport (90.0, 0.0);
    juce::Random random (17);
    auto run = [&] (const ClapEvents& in) {
        out.clear();
        instance->onAudioThread ([&] {
            buffers.noise (random, 512);
            buffers.prepare (true);
            instance->process (buffers.inputs, buffers.outputs, 512, in, out, &transport);
        });
    };
    run (events);
    // The plug-in's message thread announces the change and asks for a flush (never from
    // the audio thread); the next process hands the value over.
    double reported = lastValueFor (out, follow) != nullptr ? lastValueFor (out, follow)->value : -1.0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (reported < 0.0 && std::chrono::steady_clock::now() < end)
    {
        instance->serviceMainThread();
        run (none);
        if (const auto* e = lastValueFor (out, follow))
            reported = e->value;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    EXPECT_GT (instance->flushRequests.load(), 0);
    ASSERT_GE (reported, 0.0) << "no value event for " << c->followName;
    EXPECT_NEAR (reported, c->expected, 1e-6);
    EXPECT_NEAR (instance->value (follow), c->expected, 1e-6);
    serviceUntil (
        *instance, [] { return false; }, 200);
    run (none);
    EXPECT_EQ (lastValueFor (out, follow), nullptr) << "reported once";

    // While inactive, the host's flush on the main thread carries the reports.
    instance->deactivate();
    instance->flushRequests = 0;
    instance->flushed.clear();
    ClapEvents restore, ignored;
    restore.paramValue (0, follow, c->changeName != nullptr ? 1.0 : 0.5);
    instance->params()->flush (instance->plugin, restore.input(), ignored.output());
    ASSERT_TRUE (instance->activate (48000.0, 512));
    bool reportedWhileActive = false;
    for (int block = 0; block < 2; ++block) // quorrel's trigger springs back in the second
    {
        run (none);
        reportedWhileActive = reportedWhileActive || lastValueFor (out, follow) != nullptr;
    }
    instance->deactivate();
    // Announced after the last block (as a rule) the value comes with the host's flush; a slow
    // run may have announced it in time for one of the blocks.
    if (! reportedWhileActive)
    {
        ASSERT_TRUE (serviceUntil (*instance, [&] { return instance->flushed.size() > 0; }));
        EXPECT_NE (lastValueFor (instance->flushed, follow), nullptr);
    }
}

TEST_P (ClapHosted, EditorOpensScalesAndClosesInTheHostsWindowRepeatedly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: the editor is opened in the xvfb run of tools/test.sh";
    X11HostWindow window;
    ASSERT_TRUE (window.open());
    const auto* gui = instance->extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    ASSERT_NE (gui, nullptr);
    EXPECT_TRUE (gui->is_api_supported (instance->plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (instance->plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (instance->plugin, CLAP_WINDOW_API_WAYLAND, false));
    ASSERT_TRUE (instance->activate (48000.0, 512));
    Buffers buffers (512);
    ClapEvents none, out;
    juce::Random random (18);
    // The host's main thread runs its timers while audio runs.
    auto runFor = [&] (int milliseconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            instance->onAudioThread ([&] {
                buffers.noise (random, 512);
                buffers.prepare (true);
                instance->process (buffers.inputs, buffers.outputs, 512, none, out);
            });
            instance->serviceMainThread();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    };
    // What the host's window shows once the plug-in's X requests went through (at most 3 s).
    auto childSizeBecomes = [&] (std::optional<std::pair<unsigned, unsigned>> wanted) {
        for (int k = 0; k < 150 && window.childSize() != wanted; ++k)
            runFor (20);
        return window.childSize();
    };
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (gui->create (instance->plugin, CLAP_WINDOW_API_X11, false)) << "round " << round;
        EXPECT_FALSE (instance->timers.empty()) << "JUCE's message loop runs on the host's timer";
        EXPECT_TRUE (gui->set_scale (instance->plugin, 1.0));
        uint32_t w = 0, h = 0;
        ASSERT_TRUE (gui->get_size (instance->plugin, &w, &h));
        EXPECT_GT (w, 100u);
        EXPECT_GT (h, 100u);
        clap_window_t parent {};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = window.id();
        ASSERT_TRUE (gui->set_parent (instance->plugin, &parent));
        ASSERT_TRUE (gui->show (instance->plugin));
        const auto size = std::make_optional (std::make_pair ((unsigned) w, (unsigned) h));
        EXPECT_EQ (childSizeBecomes (size), size);

        // The host's scale: the editor grows by it, and the window with it.
        ASSERT_TRUE (gui->set_scale (instance->plugin, 1.5));
        uint32_t w2 = 0, h2 = 0;
        ASSERT_TRUE (gui->get_size (instance->plugin, &w2, &h2));
        EXPECT_NEAR (w2, w * 1.5, 1.0);
        EXPECT_NEAR (h2, h * 1.5, 1.0);
        const auto scaled = std::make_optional (std::make_pair ((unsigned) w2, (unsigned) h2));
        EXPECT_EQ (childSizeBecomes (scaled), scaled);
        // The size it has is always accepted; another only from an editor that may be resized.
        EXPECT_TRUE (gui->set_size (instance->plugin, w2, h2));
        const bool resizable = gui->can_resize (instance->plugin);
        clap_gui_resize_hints_t hints {};
        EXPECT_EQ (gui->get_resize_hints (instance->plugin, &hints), resizable);
        if (! resizable)
        {
            EXPECT_FALSE (gui->set_size (instance->plugin, w2 + 40, h2 + 30));
        }
        ASSERT_TRUE (gui->set_scale (instance->plugin, 1.0));

        EXPECT_TRUE (gui->hide (instance->plugin));
        runFor (50);
        gui->destroy (instance->plugin);
        EXPECT_TRUE (instance->timers.empty());
        EXPECT_EQ (childSizeBecomes (std::nullopt), std::nullopt) << "the editor's window is gone";
    }
    instance->deactivate();
}
