# veltrane_add_plugin declares one plug-in of the suite from its identity and builds it
# as VST3, LV2, CLAP and Standalone over the shared JUCE, engine, frame and gui libraries.
#
#   veltrane_add_plugin(quorrel
#     CLASS QuorrelAudioProcessor      # processor class, default-constructible
#     HEADER QuorrelAudioProcessor.h   # header that declares it
#     CODE +2qr                        # plug-in code (also the VST unique id)
#     CATEGORIES Fx Modulation         # VST3 categories
#     DESCRIPTION "..."                # what it is, in a few words (CLAP hosts show it)
#     CLAP_FEATURES phase-vocoder      # CLAP features besides audio-effect and stereo
#     [MIDI_INPUT]
#     SOURCES ...)                     # the plug-in's own sources
#
# It creates <name>_core (processor, editor and own classes, linked by tools and tests)
# the JUCE plug-in target <name> with <name>_VST3, <name>_LV2 and <name>_Standalone, and
# <name>_CLAP (the suite's own CLAP adapter, adapters/clap, over the processor).
# The plug-in's factory presets, presets.txt beside its CMakeLists, are compiled into the
# core as the text <name>FactoryPresets (a char array its identity points to).
# Once every plug-in is declared, veltrane_add_plugin_registry (PluginRegistry.cmake) lists them.
set(VELTRANE_COMPANY "Veltrane")
set(VELTRANE_MANUFACTURER_CODE VLTR)
set(VELTRANE_LV2_URI_BASE "https://veltrane.invalid/plugins")
set(VELTRANE_ADAPTERS_DIR ${CMAKE_CURRENT_LIST_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/PluginRegistry.cmake)

function(veltrane_add_plugin name)
  cmake_parse_arguments(ARG "MIDI_INPUT" "CLASS;HEADER;CODE;DESCRIPTION" "CATEGORIES;CLAP_FEATURES;SOURCES" ${ARGN})
  set(core ${name}_core)
  set(presets_txt ${CMAKE_CURRENT_SOURCE_DIR}/presets.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${presets_txt})
  file(READ ${presets_txt} presets_hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," presets_bytes "${presets_hex}")
  string(REGEX REPLACE "(('[^']+',){16})" "\\1\n" presets_bytes "${presets_bytes}")
  set(presets_cpp ${CMAKE_CURRENT_BINARY_DIR}/${name}_factory_presets.cpp)
  file(WRITE ${presets_cpp}.in
    "// Generated from ${presets_txt}.\n"
    "extern const char ${name}FactoryPresets[];\n"
    "const char ${name}FactoryPresets[] = {\n${presets_bytes}0 };\n")
  configure_file(${presets_cpp}.in ${presets_cpp} COPYONLY)
  add_library(${core} STATIC ${ARG_SOURCES} ${presets_cpp})
  target_include_directories(${core} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${core} PUBLIC veltrane_gui veltrane_frame veltrane_engine veltrane_juce)
  target_compile_options(${core} PRIVATE ${VELTRANE_WARNINGS})
  veltrane_hidden_symbols(${core})

  if(ARG_MIDI_INPUT)
    set(midi TRUE)
  else()
    set(midi FALSE)
  endif()

  juce_add_plugin(${name}
    PRODUCT_NAME "${name}"
    PLUGIN_NAME "++${name}"
    DESCRIPTION "++${name}"
    VERSION ${PROJECT_VERSION}
    COMPANY_NAME "${VELTRANE_COMPANY}"
    BUNDLE_ID "com.veltrane.${name}"
    PLUGIN_MANUFACTURER_CODE ${VELTRANE_MANUFACTURER_CODE}
    PLUGIN_CODE ${ARG_CODE}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT ${midi}
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES ${ARG_CATEGORIES}
    LV2URI "${VELTRANE_LV2_URI_BASE}/${name}"
    FORMATS VST3 LV2 Standalone
    COPY_PLUGIN_AFTER_BUILD FALSE)

  # The one translation unit of the plug-in target: the factory the format wrappers call.
  set(entry ${CMAKE_CURRENT_BINARY_DIR}/${name}_entry.cpp)
  file(WRITE ${entry}.in
    "#include \"${ARG_HEADER}\"\n"
    "juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ${ARG_CLASS}(); }\n")
  configure_file(${entry}.in ${entry} COPYONLY)
  target_sources(${name} PRIVATE ${entry})
  target_link_libraries(${name} PUBLIC ${core})
  # Debian's JUCE ignores LV2URI for the wrapper, so the URI is also defined directly.
  target_compile_definitions(${name} PUBLIC
    JucePlugin_LV2URI="${VELTRANE_LV2_URI_BASE}/${name}")
  # An LV2 host unloads the library with its last instance; it stays (see the source).
  target_sources(${name}_LV2 PRIVATE ${VELTRANE_ADAPTERS_DIR}/LibraryStaysLoaded.cpp)
  # The standalone program's application: JACK when a server runs (see StandaloneApp.cpp).
  target_sources(${name}_Standalone PRIVATE ${VELTRANE_ADAPTERS_DIR}/StandaloneApp.cpp)
  target_compile_definitions(${name}_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
  if(EXISTS "${VELTRANE_JUCE_OVERRIDES}")
    target_include_directories(${name}_VST3 BEFORE PRIVATE "${VELTRANE_JUCE_OVERRIDES}")
  endif()
  foreach(kind VST3 LV2 Standalone)
    # Keep FFTW's and JUCE's symbols inside each binary so two plug-ins of the suite
    # loaded into one host never share planner state.
    target_link_options(${name}_${kind} PRIVATE -Wl,--exclude-libs,ALL)
  endforeach()

  install(DIRECTORY $<TARGET_FILE_DIR:${name}_VST3>/../../ DESTINATION lib/vst3/${name}.vst3
    USE_SOURCE_PERMISSIONS)
  install(DIRECTORY $<TARGET_FILE_DIR:${name}_LV2>/ DESTINATION lib/lv2/${name}.lv2
    USE_SOURCE_PERMISSIONS)
  install(TARGETS ${name}_Standalone RUNTIME DESTINATION bin)

  # CLAP: one library <name>.clap whose entry offers this plug-in's descriptor and processor.
  set(clap_features "\"audio-effect\", \"stereo\"")
  foreach(feature IN LISTS ARG_CLAP_FEATURES)
    string(APPEND clap_features ", \"${feature}\"")
  endforeach()
  set(clap_entry ${CMAKE_CURRENT_BINARY_DIR}/${name}_clap_entry.cpp)
  file(WRITE ${clap_entry}.in
    "#include \"ClapEntry.h\"\n"
    "#include \"${ARG_HEADER}\"\n\n"
    "namespace\n{\n"
    "const char* features[] { ${clap_features}, nullptr };\n"
    "const veltrane::clap::Product product {\n"
    "    { CLAP_VERSION_INIT, \"invalid.veltrane.${name}\", \"++${name}\", \"${VELTRANE_COMPANY}\", \"\", \"\", \"\",\n"
    "      \"${PROJECT_VERSION}\", \"${ARG_DESCRIPTION}\", features },\n"
    "    [] () -> std::unique_ptr<veltrane::VeltraneProcessor> { return std::make_unique<${ARG_CLASS}>(); }\n"
    "};\n"
    "bool init (const char* path) { return veltrane::clap::initialiseEntry (product, path); }\n"
    "void deinit() { veltrane::clap::deinitialiseEntry(); }\n"
    "const void* factory (const char* id) { return veltrane::clap::factoryOf (product, id); }\n"
    "} // namespace\n\n"
    "extern \"C\" CLAP_EXPORT const clap_plugin_entry_t clap_entry { CLAP_VERSION_INIT, init, deinit, factory };\n")
  configure_file(${clap_entry}.in ${clap_entry} COPYONLY)
  add_library(${name}_CLAP MODULE ${clap_entry} ${VELTRANE_ADAPTERS_DIR}/LibraryStaysLoaded.cpp)
  target_link_libraries(${name}_CLAP PRIVATE veltrane_clap ${core})
  set_target_properties(${name}_CLAP PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}_artefacts/$<CONFIG>/CLAP)
  veltrane_hidden_symbols(${name}_CLAP)
  target_link_options(${name}_CLAP PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  install(TARGETS ${name}_CLAP LIBRARY DESTINATION lib/clap)

  set_property(GLOBAL APPEND PROPERTY VELTRANE_PLUGINS ${name})
  set_property(GLOBAL PROPERTY VELTRANE_PLUGIN_${name}_CLASS ${ARG_CLASS})
  set_property(GLOBAL PROPERTY VELTRANE_PLUGIN_${name}_HEADER ${ARG_HEADER})
  set_property(GLOBAL PROPERTY VELTRANE_PLUGIN_${name}_CODE ${ARG_CODE})
  set_property(GLOBAL PROPERTY VELTRANE_PLUGIN_${name}_PRESETS ${presets_txt})
  set_property(GLOBAL PROPERTY VELTRANE_PLUGIN_${name}_MIDI_INPUT ${midi})
endfunction()

# Writes a plug-in's factory presets with the build-time tool veltrane_presets: a .vstpreset
# per preset under <build>/presets/vst3/Veltrane/++<name> (installed to
# share/vst3/presets/Veltrane/++<name>, the folder VST3 hosts search under the plug-in's
# name), and the presets of its LV2 bundle's manifest, in place of the blank one JUCE's
# helper declares for the single program. Runs again whenever the LV2 library is linked
# (the helper rewrites the manifest then), the tool or the text changes.
function(veltrane_add_plugin_presets name)
  get_property(code GLOBAL PROPERTY VELTRANE_PLUGIN_${name}_CODE)
  get_property(text GLOBAL PROPERTY VELTRANE_PLUGIN_${name}_PRESETS)
  string(HEX "${VELTRANE_MANUFACTURER_CODE}" manufacturer_hex)
  string(HEX "${code}" code_hex)
  string(TOUPPER "ABCDEF019182FAEB${manufacturer_hex}${code_hex}" class_id)
  set(vst3_dir ${CMAKE_BINARY_DIR}/presets/vst3/${VELTRANE_COMPANY}/++${name})
  set(stamp ${CMAKE_BINARY_DIR}/presets/${name}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND veltrane_presets ${name} ${text} ${class_id} ${vst3_dir} "${VELTRANE_LV2_URI_BASE}/${name}"
      $<TARGET_FILE_DIR:${name}_LV2>/manifest.ttl
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS veltrane_presets ${name}_LV2 ${text}
    COMMENT "Factory presets of ${name}"
    VERBATIM)
  add_custom_target(${name}_presets ALL DEPENDS ${stamp})
  install(DIRECTORY ${vst3_dir}/ DESTINATION share/vst3/presets/${VELTRANE_COMPANY}/++${name})
endfunction()
