#include "ClapEntry.h"

#include "ClapPlugin.h"

#include <atomic>
#include <cstring>

namespace veltrane::clap
{
namespace
{
// Each library carries one product; every factory call may come from any thread.
std::atomic<const Product*> registered { nullptr };

uint32_t pluginCount (const clap_plugin_factory_t*) { return registered.load() != nullptr ? 1 : 0; }

const clap_plugin_descriptor_t* descriptorAt (const clap_plugin_factory_t*, uint32_t index)
{
    const auto* product = registered.load();
    return product != nullptr && index == 0 ? &product->descriptor : nullptr;
}

const clap_plugin_t* createPlugin (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
    const auto* product = registered.load();
    if (product == nullptr || host == nullptr || pluginId == nullptr
        || std::strcmp (pluginId, product->descriptor.id) != 0 || ! clap_version_is_compatible (host->clap_version))
        return nullptr;
    return Plugin::create (*product, host);
}

const clap_plugin_factory_t pluginFactory { pluginCount, descriptorAt, createPlugin };
} // namespace

bool initialiseEntry (const Product& product, const char*)
{
    // Nothing is loaded here: a host scanning many libraries only reads the descriptor.
    registered.store (&product);
    return true;
}

void deinitialiseEntry() {}

const void* factoryOf (const Product& product, const char* factoryId)
{
    registered.store (&product);
    if (factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &pluginFactory;
    return nullptr;
}
} // namespace veltrane::clap
