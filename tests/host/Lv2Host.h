#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::testing
{
/** A small LV2 host on lilv, as a host outside JUCE sees a plug-in: it loads one bundle,
    instantiates its plug-in with the features JUCE's wrapper requires (URID map, options with
    the block length, bounded block length), connects every port and runs blocks, writing atom
    messages to the plug-in's control input and reading what the plug-in writes to its control
    output. */
class Lv2Host
{
public:
    /** bundle: the .lv2 folder; uri: the plug-in's URI. error() says why when !ok(). */
    Lv2Host (const std::string& bundle, const std::string& uri, double rate = 48000.0, int block = 512);
    ~Lv2Host();

    bool ok() const;
    const std::string& error() const;

    /** The parameter URIs the plug-in declares writable, in the order its data lists them. */
    std::vector<std::string> parameters() const;
    /** What the plug-in's description says at the end of a path of predicates (full URIs),
        e.g. doap:release, then doap:revision; as text, one entry per object found. */
    std::vector<std::string> described (const std::vector<std::string>& path) const;

    // Messages for the next run() only.
    /** patch:Get for one parameter, or for every value with an empty URI. */
    void patchGet (const std::string& property = {});
    void patchSet (const std::string& property, float value);
    /** A time:Position of a rolling transport at this tempo. */
    void tempo (double beatsPerMinute);

    /** What one run wrote to the control output. */
    struct Output
    {
        std::vector<std::pair<std::string, float>> sets; // patch:Set property URI and value, in order
        int stateChanged = 0;                            // state:StateChanged messages
        /** The value of the last patch:Set of a property; NaN when none came. */
        float valueOf (const std::string& property) const;
        int setsOf (const std::string& property) const;
    };
    /** One block of silence. */
    Output run();

    /** Restores the plug-in's state from its base64 text, as the host would a saved session. */
    bool restore (const std::string& base64State);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace veltrane::testing
