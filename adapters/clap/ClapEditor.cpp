// JUCE's plug-in message thread needs JUCE's own X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ClapEditor.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <cmath>
#include <cstring>

namespace veltrane::clap
{
/** While held, the message loop runs on the thread that took it (the host's main thread)
    and the plug-in's own message thread is stopped; shared by every open editor. */
struct ClapEditor::Loop
{
    // The shared loop is created with its first holder and released with its last, so closing one
    // editor leaves the loop of any other open editor in place.
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> events;
};

/** The window placed in the host's: it holds the editor at its (scaled) size. */
class ClapEditor::Holder final : public juce::Component
{
public:
    // Opaque and painted black wherever the editor does not cover it.
    Holder() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// The loop is taken in the initialiser list, before the editor exists, so the editor is built
// while the host drives messages. If the processor gives no editor, no holder is made and valid()
// is false; every public call then answers false.
ClapEditor::ClapEditor (juce::AudioProcessor& p, std::function<bool (uint32_t, uint32_t)> askHostToResizeIn)
    : loop (std::make_unique<Loop>()),
      processor (p),
      askHostToResize (std::move (askHostToResizeIn))
{
    editor.reset (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return;
    holder = std::make_unique<Holder>();
    holder->addAndMakeVisible (*editor);
    // The holder is sized before the listener is added, so this first fit asks nothing of the
    // host.
    fitHolder();
    editor->addComponentListener (this);
}

// The processor is told before the editor is deleted, the holder goes after its child editor, and
// the loop is released last, so all of it is torn down while the host still drives messages.
ClapEditor::~ClapEditor()
{
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        processor.editorBeingDeleted (editor.get());
    }
    editor.reset();
    holder.reset();
    loop.reset(); // the plug-in's own message thread takes over again
}

// Prefers the scale of the screen the holder's window is on; with no peer yet it falls back to the
// primary display, then to 1.
double ClapEditor::displayScale() const
{
    if (holder != nullptr)
        if (auto* peer = holder->getPeer())
            return peer->getPlatformScaleFactor();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->scale;
    return 1.0;
}

// The length of the transform's first column: for a uniform factor of 1.5 the transform has 1.5 on
// its diagonal and this gives 1.5.
double ClapEditor::editorScale() const
{
    const auto t = editor->getTransform();
    return std::hypot (t.mat00, t.mat10);
}

// Mapping into the holder applies the editor's transform: a 400 by 300 editor at factor 1.5 covers
// 600 by 450.
juce::Rectangle<int> ClapEditor::editorArea() const
{
    return holder->getLocalArea (editor.get(), editor->getLocalBounds());
}

void ClapEditor::fitHolder()
{
    const auto area = editorArea();
    holder->setSize (area.getWidth(), area.getHeight());
    editor->setTopLeftPosition (0, 0);
}

// Only the part of the host's scale beyond the display's goes to the editor: host 2.0 on a display
// of 1.0 gives factor 2.0, on a display of 2.0 factor 1.0. Zero, negative, NaN and infinite scales
// are refused.
bool ClapEditor::setScale (double scale)
{
    if (editor == nullptr || ! (scale > 0.0) || ! std::isfinite (scale))
        return false;
    // JUCE already draws at the display's own scale; the editor makes up the rest.
    const juce::ScopedValueSetter<bool> hostsChange (resizingForHost, true);
    editor->setScaleFactor ((float) (scale / displayScale()));
    fitHolder();
    return true;
}

bool ClapEditor::getSize (uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return false;
    const auto area = editorArea();
    const double s = displayScale();
    // Example: a 600 by 450 area on a display of 2.0 reports 1200 by 900.
    width = (uint32_t) std::lround (area.getWidth() * s);
    height = (uint32_t) std::lround (area.getHeight() * s);
    return true;
}

bool ClapEditor::canResize() const { return editor != nullptr && editor->isResizable(); }

bool ClapEditor::getResizeHints (clap_gui_resize_hints_t& hints) const
{
    if (! canResize())
        return false;
    hints = {};
    hints.can_resize_horizontally = true;
    hints.can_resize_vertically = true;
    if (auto* constrainer = editor->getConstrainer();
        constrainer != nullptr && constrainer->getFixedAspectRatio() > 0.0)
    {
        hints.preserve_aspect_ratio = true;
        // The ratio is the editor's current width to height, each at least 1 so the host never
        // gets a zero term.
        hints.aspect_ratio_width = (uint32_t) juce::jmax (1, editor->getWidth());
        hints.aspect_ratio_height = (uint32_t) juce::jmax (1, editor->getHeight());
    }
    return true;
}

bool ClapEditor::adjustSize (uint32_t& width, uint32_t& height) const
{
    if (! canResize())
        return false;
    // From the display's pixels to the editor's own, within its limits, and back.
    const double toDisplay = displayScale() * editorScale();
    // Example: host proposes 1000 by 700, display 1.0, editor factor 2.0: 500 by 350 editor
    // pixels; a fixed ratio of 1.5 makes the height 333.33, floored to 333, giving back 1000 by
    // 666.
    double w = width / toDisplay, h = height / toDisplay;
    if (auto* constrainer = editor->getConstrainer())
    {
        w = juce::jlimit ((double) constrainer->getMinimumWidth(), (double) constrainer->getMaximumWidth(), w);
        h = juce::jlimit ((double) constrainer->getMinimumHeight(), (double) constrainer->getMaximumHeight(), h);
        if (const double ratio = constrainer->getFixedAspectRatio(); ratio > 0.0)
            h = w / ratio;
    }
    width = (uint32_t) std::lround (std::floor (w) * toDisplay);
    height = (uint32_t) std::lround (std::floor (h) * toDisplay);
    return true;
}

bool ClapEditor::setSize (uint32_t width, uint32_t height)
{
    uint32_t currentWidth = 0, currentHeight = 0;
    if (! getSize (currentWidth, currentHeight))
        return false;
    // An unchanged size returns at once, without another resize.
    if (width == currentWidth && height == currentHeight)
        return true;
    uint32_t w = width, h = height;
    if (! adjustSize (w, h))
        return false;
    const double toDisplay = displayScale() * editorScale();
    const juce::ScopedValueSetter<bool> hostsChange (resizingForHost, true);
    // The adjusted size goes back into editor pixels; resizingForHost keeps the resulting callback
    // from asking the host again.
    editor->setSize ((int) std::lround (w / toDisplay), (int) std::lround (h / toDisplay));
    fitHolder();
    return true;
}

bool ClapEditor::setParent (const clap_window_t& window)
{
    if (editor == nullptr || window.api == nullptr || std::strcmp (window.api, CLAP_WINDOW_API_X11) != 0
        || window.x11 == 0)
        return false;
    holder->setVisible (false);
    // The host's X11 window becomes the native parent of the holder's peer; success is whether
    // that peer exists afterwards.
    holder->addToDesktop (0, reinterpret_cast<void*> (window.x11));
    holder->setVisible (true);
    return holder->isOnDesktop();
}

bool ClapEditor::show()
{
    // False when the editor could not be made, since the holder then does not exist.
    if (holder == nullptr)
        return false;
    holder->setVisible (true);
    return true;
}

bool ClapEditor::hide()
{
    if (holder == nullptr)
        return false;
    holder->setVisible (false);
    return true;
}

void ClapEditor::dispatchMessages() { loop->events->processPendingEvents(); }

void ClapEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Moves are ignored, and so are resizes made by setScale or setSize, whose sizes the host
    // already chose.
    if (! wasResized || resizingForHost)
        return;
    // The editor changed its own size (its zoom): the host's window follows.
    fitHolder();
    uint32_t w = 0, h = 0;
    // The host's answer is not checked: on a refusal the holder keeps the editor's new size.
    if (getSize (w, h) && askHostToResize)
        askHostToResize (w, h);
}
} // namespace veltrane::clap
