/*
 * Runs a plug-in's editor in tests without a host, and compares what it draws against reference
 * images. The constructor prepares the processor, builds the editor and stops the editor's timer,
 * so editor updates happen only when tick() calls timerCallback and renders don't depend on
 * wall-clock time. Tests then find components by name, set parameters as a host would, feed a sine
 * through processBlock, click or drag controls, tick and render. Renders are checked against PNG
 * references, which the VELTRANE_UPDATE_REFERENCES variable rewrites instead. The destructor
 * dispatches pending messages before it destroys the editor.
 */
#include "EditorRig.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace juce
{
// The message loop's own single step, as the plug-in client's Linux message thread uses it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace veltrane::testing
{
EditorRig::EditorRig (juce::AudioProcessor& processor, double sampleRate, int blockSize)
    : proc (processor),
      rate (sampleRate)
{
    // The buffer holds every channel the processor uses, and at least one; for example, 2 inputs
    // and 0 outputs give 2 channels.
    const int channels = juce::jmax (1, proc.getTotalNumInputChannels(), proc.getTotalNumOutputChannels());
    buffer.setSize (channels, blockSize);
    proc.setRateAndBufferSizeDetails (sampleRate, blockSize);
    proc.prepareToPlay (sampleRate, blockSize);

    // The rig owns the editor; throwing when there is none lets every later method dereference ed
    // without a check.
    ed.reset (proc.createEditor());
    if (ed == nullptr)
        throw std::runtime_error ("the processor made no editor");
    if (auto* timer = dynamic_cast<juce::Timer*> (ed.get()))
        timer->stopTimer();
}

EditorRig::~EditorRig()
{
    // Messages posted by earlier clicks and drags are dispatched while the editor still exists;
    // the editor then goes before the processor's resources are released.
    pumpMessages();
    ed.reset();
    proc.releaseResources();
}

juce::Component* EditorRig::find (const juce::String& name) const
{
    // Depth-first in child order, with a child's own name checked before its descendants, so with
    // duplicate names the first one in that order wins; std::function lets the lambda call itself.
    std::function<juce::Component*(juce::Component&)> search = [&] (juce::Component& c) -> juce::Component* {
        for (auto* child : c.getChildren())
        {
            if (child->getName() == name)
                return child;
            if (auto* found = search (*child))
                return found;
        }
        return nullptr;
    };
    // Only descendants are searched; the editor's own name never matches.
    return search (*ed);
}

juce::Slider& EditorRig::slider (const juce::String& name) const
{
    if (auto* s = dynamic_cast<juce::Slider*> (find (name)))
        return *s;
    // The failure is recorded with the missing name, then the throw ends the test, since a
    // reference must be returned.
    ADD_FAILURE() << "no slider named \"" << name << "\"";
    throw std::runtime_error ("missing slider");
}

juce::Button& EditorRig::button (const juce::String& name) const
{
    if (auto* b = dynamic_cast<juce::Button*> (find (name)))
        return *b;
    ADD_FAILURE() << "no button named \"" << name << "\"";
    throw std::runtime_error ("missing button");
}

void EditorRig::setHostParameter (int index, float normalized)
{
    auto& params = proc.getParameters();
    // On a bad index the ASSERT returns from this function, so setValue is skipped.
    ASSERT_TRUE (index >= 0 && index < params.size()) << "parameter " << index;
    // The value is passed on unchecked, so NaN and infinities reach the parameter as given.
    params[index]->setValue (normalized);
}

void EditorRig::processBlocks (int count, float level)
{
    // The phase advance per sample for 1 kHz: at 44100 Hz, 2π·1000/44100 ≈ 0.1425 rad. phase is a
    // member, so the sine continues across calls.
    const double step = juce::MathConstants<double>::twoPi * 1000.0 / rate;
    for (int b = 0; b < count; ++b)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto v = (float) (level * std::sin (phase));
            phase += step;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, v);
        }
        // Cleared each block, so no events are carried into the next block.
        midi.clear();
        proc.processBlock (buffer, midi);
    }
}

void EditorRig::tick (int count)
{
    auto* timer = dynamic_cast<juce::Timer*> (ed.get());
    ASSERT_NE (timer, nullptr) << "the editor has no timer";
    for (int i = 0; i < count; ++i)
        timer->timerCallback();
}

void EditorRig::click (juce::Button& b)
{
    b.triggerClick();
    pumpMessages();
}

// Synchronous notification, so the slider's listeners have run before this returns.
void EditorRig::moveSlider (juce::Slider& s, double value) { s.setValue (value, juce::sendNotificationSync); }

void EditorRig::dragSlider (juce::Slider& s, int pixels)
{
    // The drag is made of mouse events aimed straight at the slider. It moves up by pixels in four
    // equal steps: pixels 40 gives y offsets of -10, -20, -30 and -40 from the centre, then
    // mouseUp at -40.
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto start = s.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    auto event = [&] (juce::Point<float> at, bool dragged) {
        return juce::MouseEvent (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, &s, &s, now, start, now, 1, dragged);
    };
    s.mouseDown (event (start, false));
    for (int step = 1; step <= 4; ++step)
        s.mouseDrag (event (start.translated (0.0f, -(float) pixels * (float) step / 4.0f), true));
    s.mouseUp (event (start.translated (0.0f, (float) -pixels), true));
    pumpMessages();
}

void EditorRig::pumpMessages()
{
    // At most 1000 messages, so a message that keeps posting itself cannot hang the test; the call
    // returns false once the queue is empty.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

juce::Image EditorRig::render (float scale) const
{
    // The whole editor with its children, its pixel size multiplied by scale.
    return ed->createComponentSnapshot (ed->getLocalBounds(), true, scale);
}

//==============================================================================
juce::File referenceDirectory (const juce::String& plugin)
{
    return juce::File (VELTRANE_TEST_DATA_DIR).getChildFile ("plugins/" + plugin + "/references");
}

void expectDefaultImages (EditorRig& rig, const juce::String& plugin, const juce::File& referenceDir, int width,
                          int height, std::initializer_list<float> scales)
{
    // One tick first, so timer-driven values are drawn.
    rig.tick();
    for (float scale : scales)
    {
        const auto image = rig.render (scale);
        EXPECT_EQ (image.getWidth(), juce::roundToInt ((float) width * scale));
        EXPECT_EQ (image.getHeight(), juce::roundToInt ((float) height * scale));
        const auto name = plugin + "-default@" + juce::String ((int) scale) + "x.png";
        EXPECT_TRUE (matchesReference (image, referenceDir.getChildFile (name)));
        // When references are being rewritten, the 1x image is also copied beside the test data,
        // to docs/<plugin>-editor.png.
        if (scale == 1.0f && updatingReferences())
        {
            const auto docs = juce::File (VELTRANE_TEST_DATA_DIR).getSiblingFile ("docs");
            EXPECT_TRUE (writePng (image, docs.getChildFile (plugin + "-editor.png")));
        }
    }
}

namespace
{
void collectSliders (juce::Component& c, std::vector<juce::Slider*>& out)
{
    for (auto* child : c.getChildren())
    {
        if (auto* s = dynamic_cast<juce::Slider*> (child))
            out.push_back (s);
        collectSliders (*child, out);
    }
}
} // namespace

void expectOutlandishValuesShownSafely (EditorRig& rig, const std::vector<int>& knobParameters)
{
    std::vector<juce::Slider*> sliders;
    collectSliders (rig.editor(), sliders);
    // The baseline values and image are taken after a tick, so the later comparison sees only the
    // effect of the new values.
    rig.tick();
    std::vector<double> before;
    for (auto* s : sliders)
        before.push_back (s->getValue());
    const auto image = rig.render();

    // NaN in every given knob parameter must leave every slider value and every pixel unchanged
    // (tolerance 0).
    for (int i : knobParameters)
        rig.setHostParameter (i, std::numeric_limits<float>::quiet_NaN());
    rig.tick();
    for (size_t k = 0; k < sliders.size(); ++k)
        EXPECT_EQ (sliders[k]->getValue(), before[k]) << sliders[k]->getName();
    EXPECT_EQ (compareImages (image, rig.render(), 0).pixelsOverTolerance, 0);

    // Infinities and huge values: an end of the range, whatever the conversion makes of them.
    for (float huge :
         { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f })
    {
        // Infinite or huge values must leave every slider finite and inside its own range, and
        // still render.
        for (int i : knobParameters)
            rig.setHostParameter (i, huge);
        rig.tick();
        for (auto* s : sliders)
        {
            EXPECT_TRUE (std::isfinite (s->getValue())) << s->getName() << " at " << huge;
            EXPECT_GE (s->getValue(), s->getMinimum()) << s->getName();
            EXPECT_LE (s->getValue(), s->getMaximum()) << s->getName();
        }
        EXPECT_TRUE (rig.render().isValid());
    }
    rig.pumpMessages();
}

ImageDifference compareImages (const juce::Image& a, const juce::Image& b, int tolerance)
{
    ImageDifference d;
    // Images of different sizes are flagged and returned with zero counts; no pixels are compared.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
    {
        d.sizeDiffers = true;
        return d;
    }
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = a.getPixelAt (x, y), pb = b.getPixelAt (x, y);
            // A pixel's difference is its largest channel difference: red 10 against 13 with the
            // other channels equal gives 3.
            const int delta = juce::jmax (std::abs ((int) pa.getRed() - (int) pb.getRed()),
                                          std::abs ((int) pa.getGreen() - (int) pb.getGreen()),
                                          std::abs ((int) pa.getBlue() - (int) pb.getBlue()),
                                          std::abs ((int) pa.getAlpha() - (int) pb.getAlpha()));
            d.largestDelta = juce::jmax (d.largestDelta, delta);
            // Only differences strictly above the tolerance are counted.
            if (delta > tolerance)
                ++d.pixelsOverTolerance;
        }
    return d;
}

bool updatingReferences()
{
    const char* v = std::getenv ("VELTRANE_UPDATE_REFERENCES");
    // Only the value "1", ignoring surrounding whitespace, turns updating on.
    return v != nullptr && juce::String (v).trim() == "1";
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // The old file is deleted first so the stream writes a new file instead of adding to the old
    // one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

juce::Image readPng (const juce::File& file)
{
    juce::FileInputStream in (file);
    // A file that cannot be opened gives an invalid image, which the caller checks with isValid.
    if (! in.openedOk())
        return {};
    juce::PNGImageFormat png;
    return png.decodeImage (in);
}

::testing::AssertionResult matchesReference (const juce::Image& image, const juce::File& reference, int tolerance,
                                             double allowedFraction)
{
    // Every render is written to the build directory's editor-renders under the reference's file
    // name, whether the check passes or not, so failures can be inspected.
    const juce::File renders = juce::File (VELTRANE_BUILD_DIR).getChildFile ("editor-renders");
    const auto actualFile = renders.getChildFile (reference.getFileName());
    writePng (image, actualFile);

    if (updatingReferences())
    {
        if (! writePng (image, reference))
            return ::testing::AssertionFailure() << "could not write " << reference.getFullPathName();
        return ::testing::AssertionSuccess() << "rewrote " << reference.getFullPathName();
    }

    const auto expected = readPng (reference);
    if (! expected.isValid())
        return ::testing::AssertionFailure() << "no reference image " << reference.getFullPathName()
                                             << " (run once with VELTRANE_UPDATE_REFERENCES=1 to create it)";

    const auto d = compareImages (image, expected, tolerance);
    // allowedFraction of the image's pixels; for example, 0.001 of 400x300 allows 120 pixels.
    const int allowed = (int) (allowedFraction * image.getWidth() * image.getHeight());
    // Size is checked first, because a size mismatch leaves the pixel counts at zero.
    if (d.sizeDiffers)
        return ::testing::AssertionFailure()
               << "size " << image.getWidth() << "x" << image.getHeight() << " differs from the reference "
               << expected.getWidth() << "x" << expected.getHeight() << "; render in " << actualFile.getFullPathName();
    if (d.pixelsOverTolerance > allowed)
        return ::testing::AssertionFailure()
               << d.pixelsOverTolerance << " pixels differ by more than " << tolerance << " (largest " << d.largestDelta
               << ", allowed " << allowed << ") from " << reference.getFullPathName() << "; render in "
               << actualFile.getFullPathName();
    return ::testing::AssertionSuccess();
}

juce::Colour pixelAt (const juce::Image& image, int x, int y, float scale)
{
    // Editor pixel coordinates become image pixels by multiplying by scale and rounding: (10, 7)
    // at 2x gives (20, 14); 7 at 1.5x gives 10.5, which rounds to 11.
    return image.getPixelAt (juce::roundToInt ((float) x * scale), juce::roundToInt ((float) y * scale));
}
} // namespace veltrane::testing
