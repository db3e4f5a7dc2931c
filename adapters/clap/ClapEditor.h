#pragma once

#include <clap/ext/gui.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace veltrane::clap
{
/** The plug-in's editor inside the host's X11 window. While it exists, JUCE's message loop
    runs on the host's main thread, driven by the host's timer (as a JUCE plug-in's LV2
    editor runs on its host's idle calls); the plug-in's own message thread waits meanwhile.

    Sizes are in the display's pixels: the editor's own size times the host's scale. The
    editor decides whether it may be resized (its resizable flag and constrainer); when it
    changes its own size the host is asked to follow. Main thread only. */
class ClapEditor final : private juce::ComponentListener
{
public:
    /** `askHostToResize` is called with the new size when the editor changed its own. */
    ClapEditor (juce::AudioProcessor& processor, std::function<bool (uint32_t, uint32_t)> askHostToResize);
    ~ClapEditor() override;

    bool valid() const noexcept { return editor != nullptr; }

    bool setScale (double scale);
    bool getSize (uint32_t& width, uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints (clap_gui_resize_hints_t& hints) const;
    bool adjustSize (uint32_t& width, uint32_t& height) const;
    bool setSize (uint32_t width, uint32_t height);
    bool setParent (const clap_window_t& window);
    bool show();
    bool hide();

    /** Runs what is pending on the message loop (the host's timer). */
    void dispatchMessages();

private:
    class Holder;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    /** The editor's bounds as the holder (and the host's window) contain them. */
    juce::Rectangle<int> editorArea() const;
    void fitHolder();
    double displayScale() const;
    /** The scale the editor draws at on top of the display's (the host's scale). */
    double editorScale() const;

    struct Loop;
    std::unique_ptr<Loop> loop; // first: the message loop is the host's before the editor exists
    juce::AudioProcessor& processor;
    std::function<bool (uint32_t, uint32_t)> askHostToResize;
    std::unique_ptr<juce::Component> holder;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool resizingForHost = false;
};
} // namespace veltrane::clap
