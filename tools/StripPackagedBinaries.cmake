# Run by CPack after it has installed the suite into its staging folder and before it packs:
# strips the symbol tables of the plug-in libraries there (CPack strips only the programs the
# install rules name as targets; the bundles are installed as folders). Their entry points are
# dynamic symbols and stay.
file(GLOB_RECURSE libraries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.so")
foreach(library IN LISTS libraries)
  execute_process(COMMAND "${CPACK_VELTRANE_STRIP}" --strip-unneeded "${library}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not strip ${library}")
  endif()
endforeach()
