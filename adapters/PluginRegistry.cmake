# veltrane_add_plugin_registry() makes the library veltrane_registry from every plug-in
# declared with veltrane_add_plugin (call it once, after the last declaration): its
# registeredPlugins() (PluginRegistry.h) creates each plug-in by name, so the renderer, the
# tests and the fuzzers cover a new plug-in without changes. The scripts read the same list
# from <build>/plugins.txt: a line per plug-in in name order, its name and whether it takes
# MIDI ("midi" or "-").
function(veltrane_add_plugin_registry)
  get_property(plugins GLOBAL PROPERTY VELTRANE_PLUGINS)
  set(includes "")
  set(entries "")
  set(cores "")
  set(listing "# plug-in, MIDI input (written by the configure step from the plug-ins' declarations)\n")
  foreach(name IN LISTS plugins)
    get_property(cls GLOBAL PROPERTY VELTRANE_PLUGIN_${name}_CLASS)
    get_property(hdr GLOBAL PROPERTY VELTRANE_PLUGIN_${name}_HEADER)
    get_property(midi GLOBAL PROPERTY VELTRANE_PLUGIN_${name}_MIDI_INPUT)
    string(APPEND includes "#include \"${hdr}\"\n")
    string(APPEND entries "        { \"${name}\", [] { return std::unique_ptr<juce::AudioProcessor> (new ${cls}()); } },\n")
    list(APPEND cores ${name}_core)
    if(midi)
      string(APPEND listing "${name} midi\n")
    else()
      string(APPEND listing "${name} -\n")
    endif()
  endforeach()
  set(dir ${CMAKE_BINARY_DIR}/registry)
  set(registry_cpp ${dir}/PluginRegistry.cpp)
  file(WRITE ${registry_cpp}.in
    "#include \"PluginRegistry.h\"\n${includes}\n"
    "namespace veltrane\n{\n"
    "const std::vector<RegisteredPlugin>& registeredPlugins()\n{\n"
    "    static const std::vector<RegisteredPlugin> list {\n${entries}    };\n"
    "    return list;\n}\n} // namespace veltrane\n")
  configure_file(${registry_cpp}.in ${registry_cpp} COPYONLY)
  add_library(veltrane_registry STATIC ${registry_cpp} ${VELTRANE_ADAPTERS_DIR}/PluginRegistry.h)
  target_include_directories(veltrane_registry PUBLIC ${VELTRANE_ADAPTERS_DIR})
  target_link_libraries(veltrane_registry PUBLIC ${cores} veltrane_juce)

  file(WRITE ${dir}/plugins.txt.in "${listing}")
  configure_file(${dir}/plugins.txt.in ${CMAKE_BINARY_DIR}/plugins.txt COPYONLY)
endfunction()
