#include "EditorRig.h"
#include "PanelEditor.h"
#include "PluginRegistry.h"
#include "SuiteSettings.h"

#include <gtest/gtest.h>

namespace
{
/** Every plug-in's window zoomed as a host shows it: inside the wrapper's component, drawn
    with the window's transform. */
juce::Image renderZoomed (veltrane::testing::EditorRig& rig, int zoom)
{
    auto& editor = dynamic_cast<veltrane::PanelEditor&> (rig.editor());
    editor.setZoom (zoom);
    juce::Component host;
    host.addAndMakeVisible (editor);
    host.setSize (editor.getBoundsInParent().getWidth(), editor.getBoundsInParent().getHeight());
    auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    host.removeChildComponent (&editor);
    return image;
}
} // namespace

TEST (EditorZoom, EveryWindowDrawsSharpAtTheZoomSteps)
{
    for (const auto& entry : veltrane::registeredPlugins())
    {
        SCOPED_TRACE (entry.name);
        auto processor = entry.create();
        veltrane::testing::EditorRig rig (*processor);
        rig.tick();
        const int width = rig.editor().getWidth(), height = rig.editor().getHeight();

        // 200 %: the stored 2x reference (tonalith keeps one of a driven window only).
        const auto twice = renderZoomed (rig, 200);
        EXPECT_EQ (twice.getWidth(), 2 * width);
        EXPECT_EQ (twice.getHeight(), 2 * height);
        const auto stored = veltrane::testing::referenceDirectory (entry.name)
                                .getChildFile (juce::String (entry.name) + "-default@2x.png");
        if (stored.existsAsFile())
        {
            EXPECT_TRUE (veltrane::testing::matchesReference (twice, stored));
        }

        // 150 %: the window drawn at 1.5 times its size, as the rig draws it at that scale.
        const auto zoomed = renderZoomed (rig, 150);
        EXPECT_EQ (zoomed.getWidth(), juce::roundToInt (1.5 * width));
        EXPECT_EQ (zoomed.getHeight(), juce::roundToInt (1.5 * height));
        rig.editor().setScaleFactor (1.0f);
        dynamic_cast<veltrane::PanelEditor&> (rig.editor()).setZoom (100);
        const auto reference = rig.render (1.5f);
        const auto d = veltrane::testing::compareImages (zoomed, reference, 12);
        EXPECT_FALSE (d.sizeDiffers);
        EXPECT_LE (d.pixelsOverTolerance, (int) (0.001 * zoomed.getWidth() * zoomed.getHeight()));
    }
    veltrane::SuiteSettings::file().deleteFile();
}
