// How the CLAP adapter hands changes the host did not make to the host: editor gestures
// around their values, values the processing set, in order and once per parameter.
#include "ClapParameters.h"
#include "PluginRegistry.h"
#include "VeltraneProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
/** The events a host collects, as "begin 3", "value 3 0.25", "end 3". */
struct Collected
{
    // The constructor wires the C-style host list to this object: ctx points back here so the
    // captureless lambda can reach events and room.
    Collected()
    {
        list.ctx = this;
        // Acts as a host queue of fixed capacity. Each push spends one unit of room, and at zero
        // the push is refused, which lets a test see what the adapter keeps back. Values print
        // with two decimals, so 0.5 shows as "0.50".
        list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* e) {
            auto& self = *static_cast<Collected*> (l->ctx);
            if (self.room == 0)
                return false;
            --self.room;
            const auto id = reinterpret_cast<const clap_event_param_gesture_t*> (e)->param_id;
            if (e->type == CLAP_EVENT_PARAM_VALUE)
                self.events.push_back (
                    "value " + std::to_string (id) + " "
                    + juce::String (reinterpret_cast<const clap_event_param_value_t*> (e)->value, 2).toStdString());
            else
                self.events.push_back ((e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin " : "end ")
                                       + std::to_string (id));
            return true;
        };
    }
    // Returns what arrived since the last call and empties the list, so each report is compared on
    // its own.
    std::vector<std::string> take()
    {
        auto e = events;
        events.clear();
        return e;
    }
    clap_output_events_t list {};
    std::vector<std::string> events;
    size_t room = 1000;
};

struct Bridge
{
    // Members are built in declaration order: processor and flushRequests before parameters. This
    // order lets the adapter bind to an existing processor and count flush requests from the
    // start.
    Bridge()
        : processor (create()),
          parameters (*processor, [this] { ++flushRequests; })
    {
    }
    // Takes the first registered plugin and casts it down. A plugin that is not a
    // VeltraneProcessor would give a null pointer here.
    static std::unique_ptr<veltrane::VeltraneProcessor> create()
    {
        auto p = veltrane::registeredPlugins().front().create();
        return std::unique_ptr<veltrane::VeltraneProcessor> (dynamic_cast<veltrane::VeltraneProcessor*> (p.release()));
    }
    juce::AudioProcessorParameter& param (int i) { return *processor->getParameters()[i]; }
    // Lets the adapter push whatever is pending into the collecting host, then hands back those
    // events.
    std::vector<std::string> report()
    {
        parameters.report (host.list);
        return host.take();
    }
    std::unique_ptr<veltrane::VeltraneProcessor> processor;
    int flushRequests = 0;
    veltrane::clap::ClapParameters parameters;
    Collected host;
};

using Events = std::vector<std::string>;
} // namespace

TEST (ClapParameters, AGestureReachesTheHostAroundItsValueOnce)
{
    Bridge b;
    auto& p = b.param (2);
    p.beginChangeGesture();
    for (float v : { 0.1f, 0.2f, 0.25f })
        p.setValueNotifyingHost (v);
    p.endChangeGesture();
    // Three values inside one gesture reach the host as a single value, the last one (0.25),
    // between begin and end.
    EXPECT_EQ (b.flushRequests, 1) << "one flush asked for per batch";
    EXPECT_EQ (b.report(), (Events { "begin 2", "value 2 0.25", "end 2" }));
    // Reported events are not repeated.
    EXPECT_EQ (b.report(), Events());

    // A gesture open across reports, then ended and a new one begun before the next.
    p.beginChangeGesture();
    p.setValueNotifyingHost (0.5f);
    EXPECT_EQ (b.report(), (Events { "begin 2", "value 2 0.50" }));
    p.setValueNotifyingHost (0.75f);
    p.endChangeGesture();
    p.beginChangeGesture();
    // The last value, the end and the new begin come out in the order they happened.
    EXPECT_EQ (b.report(), (Events { "value 2 0.75", "end 2", "begin 2" }));
    p.endChangeGesture();
    EXPECT_EQ (b.report(), (Events { "end 2" }));
    // One earlier request plus one for each of the three later batches.
    EXPECT_EQ (b.flushRequests, 4);
}

TEST (ClapParameters, ValuesTheProcessorAnnouncesAreReportedInRangeAndKeptWhenTheHostIsFull)
{
    Bridge b;
    // Announced without a gesture (the processing's own values), beyond the range too.
    b.processor->setParameter (1, 1.7f);
    // Setting the value, then telling listeners without a gesture, stands for a value the
    // processing set itself. The 1.7 is reported clamped to 1.00.
    b.param (1).sendValueChangedMessageToListeners (1.7f);
    b.processor->setParameter (4, 0.3f);
    b.param (4).sendValueChangedMessageToListeners (0.3f);
    // Room for one event: only parameter 1 fits, and parameter 4 stays pending.
    b.host.room = 1;
    EXPECT_EQ (b.report(), (Events { "value 1 1.00" }));
    b.host.room = 1000;
    EXPECT_EQ (b.report(), (Events { "value 4 0.30" })) << "what did not fit goes with the next report";

    // Host automation is the host's own: nothing goes back.
    clap_event_param_value_t e {};
    // A host value event applied directly lands in the processor. The unknown id 999 and a NaN
    // value leave parameter 3 at 0.125, and none of it is reported back.
    e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    e.param_id = 3;
    e.value = 0.125;
    b.parameters.apply (e);
    EXPECT_EQ (b.processor->getParameter (3), 0.125f);
    e.param_id = 999;
    b.parameters.apply (e);
    e.param_id = 3;
    e.value = std::numeric_limits<double>::quiet_NaN();
    b.parameters.apply (e);
    EXPECT_EQ (b.processor->getParameter (3), 0.125f);
    EXPECT_EQ (b.report(), Events());
}
