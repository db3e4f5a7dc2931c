/*
 * Presents the processor's parameters to a CLAP host and sends back, as events, the changes the
 * host did not make. Host queries read names, defaults and texts from the processor, with values
 * clamped into 0..1 and texts cut at a UTF-8 boundary. The processor's listener callbacks OR a
 * flag into a per-parameter atomic slot and, on the first mark since the last report, call
 * wantFlush. report drains every slot, pushes gesture and value events in an order that keeps
 * gestures paired, and remembers which gestures the host sees as open. Events the host's queue
 * refuses leave the parameter marked for the next report.
 */
#include "ClapParameters.h"

#include "VeltraneProcessor.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace veltrane::clap
{
namespace
{
void copyText (const juce::String& text, char* out, uint32_t size)
{
    if (out == nullptr || size == 0)
        return;
    // Cut at a character boundary so the host never sees half of a UTF-8 sequence.
    const char* utf8 = text.toRawUTF8();
    // Example: "Gain é" is 7 bytes with é taking the last 2; with size 7, n starts at 6, lands on
    // é's continuation byte, steps back to 5, and "Gain " is copied.
    size_t n = std::strlen (utf8);
    if (n >= size)
    {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char> (utf8[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy (out, utf8, n);
    out[n] = '\0';
}

/** A stored value as the host may see it: within the declared range. */
double forHost (float v) noexcept
{
    // NaN fails the comparison too, so it reaches the host as 0; above 1 reads as 1.
    if (! (v > 0.0f))
        return 0.0;
    return v < 1.0f ? (double) v : 1.0;
}
} // namespace

ClapParameters::ClapParameters (VeltraneProcessor& p, std::function<void()> wantFlushIn)
    : processor (p),
      numParameters (p.getNumParameters()),
      wantFlush (std::move (wantFlushIn)),
      pending (new std::atomic<uint32_t>[(size_t) numParameters]),
      gestureOpen ((size_t) numParameters, 0)
{
    // Every slot is zero before the listener is added, so no mark can find an unset slot.
    for (int i = 0; i < numParameters; ++i)
        pending[(size_t) i].store (0, std::memory_order_relaxed);
    processor.addListener (this);
}

ClapParameters::~ClapParameters() { processor.removeListener (this); }

uint32_t ClapParameters::count() const noexcept { return (uint32_t) numParameters; }

bool ClapParameters::info (uint32_t index, clap_param_info_t& out) const
{
    if (index >= count())
        return false;
    const int i = (int) index;
    out = {};
    // The id equals the index, so value, valueToText and textToValue take the same number count()
    // bounds.
    out.id = index;
    // Every parameter may be automated, as in the other formats.
    out.flags = CLAP_PARAM_IS_AUTOMATABLE;
    out.cookie = nullptr;
    copyText (processor.getParameterName (i), out.name, sizeof (out.name));
    out.module[0] = '\0';
    out.min_value = 0.0;
    out.max_value = 1.0;
    out.default_value = processor.getParameterDefaultValue (i);
    return true;
}

bool ClapParameters::value (clap_id id, double& out) const
{
    if (id >= count())
        return false;
    out = forHost (processor.getParameter ((int) id));
    return true;
}

bool ClapParameters::valueToText (clap_id id, double v, char* display, uint32_t size) const
{
    if (id >= count() || display == nullptr || size == 0)
        return false;
    // The host's double is narrowed to the processor's float.
    copyText (processor.textForValue ((int) id, (float) v), display, size);
    return true;
}

bool ClapParameters::textToValue (clap_id id, const char* display, double& out) const
{
    if (id >= count() || display == nullptr)
        return false;
    // The processor answers the value it was given for text it cannot read; NaN marks that.
    const float v =
        processor.valueForText ((int) id, juce::String::fromUTF8 (display), std::numeric_limits<float>::quiet_NaN());
    if (std::isnan (v))
        return false;
    out = v;
    return true;
}

void ClapParameters::apply (const clap_event_param_value_t& event) noexcept
{
    // Unknown ids and non-finite values are dropped without a reply.
    if (event.param_id >= count() || ! std::isfinite (event.value))
        return;
    // Stored, not announced: the host knows the value, and the editor reads it on its timer.
    processor.setParameter ((int) event.param_id, (float) event.value);
}

void ClapParameters::mark (int index, uint32_t what)
{
    if (index < 0 || index >= numParameters)
        return;
    // fetch_or merges flags, so several changes before a report become one value event.
    pending[(size_t) index].fetch_or (what, std::memory_order_release);
    // Only the mark that finds anyPending false calls wantFlush: three edits before a report ask
    // once.
    if (! anyPending.exchange (true, std::memory_order_acq_rel))
        wantFlush();
}

void ClapParameters::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) { mark (index, changed); }

void ClapParameters::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    mark (index, gestureBegan);
}

void ClapParameters::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    mark (index, gestureEnded);
}

bool ClapParameters::push (const clap_output_events_t& out, uint16_t type, clap_id id) const noexcept
{
    if (type == CLAP_EVENT_PARAM_VALUE)
    {
        clap_event_param_value_t e {};
        e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
        e.param_id = id;
        e.cookie = nullptr;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        // The value sent is the processor's current one at report time, not the one when the mark
        // was made.
        e.value = forHost (processor.getParameter ((int) id));
        return out.try_push (&out, &e.header);
    }
    // Begin and end differ only in the header's type.
    clap_event_param_gesture_t e {};
    e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
    e.param_id = id;
    return out.try_push (&out, &e.header);
}

void ClapParameters::report (const clap_output_events_t& out) noexcept
{
    // Cleared before the slots are drained, so a mark arriving during the loop sets it again and
    // asks for another flush.
    if (! anyPending.exchange (false, std::memory_order_acq_rel))
        return;
    for (int i = 0; i < numParameters; ++i)
    {
        // The exchange empties the slot, so each flag is reported once.
        const uint32_t what = pending[(size_t) i].exchange (0, std::memory_order_acquire);
        if (what == 0)
            continue;
        const auto id = (clap_id) i;
        bool ok = true;
        auto& open = gestureOpen[(size_t) i];
        // Gestures alternate: with both marks pending while one was open, it ended before the
        // next began, and the value belongs to either.
        if ((what & gestureBegan) != 0 && (what & gestureEnded) != 0 && open != 0)
        {
            ok = ((what & changed) == 0 || push (out, CLAP_EVENT_PARAM_VALUE, id))
                 && push (out, CLAP_EVENT_PARAM_GESTURE_END, id) && push (out, CLAP_EVENT_PARAM_GESTURE_BEGIN, id);
        }
        else
        {
            // Example: began, changed and ended with no gesture open push begin, value, end,
            // leaving the gesture closed.
            if ((what & gestureBegan) != 0 && open == 0)
            {
                ok = push (out, CLAP_EVENT_PARAM_GESTURE_BEGIN, id);
                // A refused begin leaves the gesture closed and skips this parameter's other
                // events.
                open = ok ? 1 : 0;
            }
            if (ok && (what & changed) != 0)
                ok = push (out, CLAP_EVENT_PARAM_VALUE, id);
            if (ok && (what & gestureEnded) != 0 && open != 0)
            {
                ok = push (out, CLAP_EVENT_PARAM_GESTURE_END, id);
                open = ok ? 0 : 1;
            }
        }
        if (! ok)
        {
            // The host's queue is full: the value goes out with the next call.
            pending[(size_t) i].fetch_or (changed, std::memory_order_relaxed);
            // Set without wantFlush: the pending value goes out at the next process or flush.
            anyPending.store (true, std::memory_order_relaxed);
        }
    }
}
} // namespace veltrane::clap
