#pragma once

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <memory>

namespace veltrane
{
class VeltraneProcessor;
}

namespace veltrane::clap
{
/** One plug-in of the suite as a CLAP library offers it: its descriptor and its processor. */
struct Product
{
    clap_plugin_descriptor_t descriptor;
    std::unique_ptr<VeltraneProcessor> (*create)();
};

/** The entry point's three calls, for the library's one product. */
bool initialiseEntry (const Product& product, const char* pluginPath);
void deinitialiseEntry();
const void* factoryOf (const Product& product, const char* factoryId);
} // namespace veltrane::clap
