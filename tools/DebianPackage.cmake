# The Debian package of the suite, veltrane_<version>_<arch>.deb, made by CPack's DEB generator
# (tools/package.sh): whatever the install rules place under the prefix, installed under /usr.
# That is the bundles in /usr/lib/vst3 and /usr/lib/lv2 (and any other format's folder under
# lib/), the programs and velrender in /usr/bin, everything installed under share/ (presets
# included) and the manual in /usr/share/doc/veltrane.

# The manual: the README with the pictures it shows, and the engineering notes beside them.
install(FILES README.md DESTINATION share/doc/veltrane)
install(DIRECTORY docs/ DESTINATION share/doc/veltrane/docs)
set(copyright "${CMAKE_CURRENT_BINARY_DIR}/copyright")
file(WRITE "${copyright}.in"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: veltrane\n\n"
  "Files: *\n"
  "Copyright: Veltrane\n"
  "License: GPL-3\n"
  " On Debian systems, the complete text of the GNU General Public License version 3\n"
  " can be found in /usr/share/common-licenses/GPL-3.\n")
configure_file("${copyright}.in" "${copyright}" COPYONLY)
install(FILES "${copyright}" DESTINATION share/doc/veltrane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrane)
set(CPACK_PACKAGE_VENDOR Veltrane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Veltrane <packages@veltrane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spectral audio effects as VST3 and LV2 plug-ins and standalone programs")
set(CPACK_PACKAGE_DESCRIPTION "Four audio effects on one short-time Fourier engine: quorrel, a spectral phase
manipulator; tonalith, a spectral pitch shifter with a harmonic sieve and a
sine-bank resynthesis; durafold, a live time stretcher (grains or phase vocoder);
revolva, a four-layer loop recorder and player with a phase vocoder per layer.

The plug-ins are installed in /usr/lib/vst3 and /usr/lib/lv2, the standalone
programs (JACK or ALSA) and the offline renderer velrender in /usr/bin.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# As Debian's own packages: about a quarter smaller than gzip, packed in about 80 s.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_VELTRANE_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/StripPackagedBinaries.cmake")
# The libraries the binaries link (SLEEF, libsndfile, ALSA, FreeType, libpng, libjpeg, the C++
# runtime) are found by dpkg-shlibdeps; FFTW is linked statically. JUCE opens the X11 libraries
# (editors and windows) and JACK's client library (the standalone programs) at run time, so
# those are named here. The panel typeface is built into the binaries; the standalone programs'
# own dialogs take the system's sans-serif face.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxss1, libjack-jackd2-0 | libjack-0.125")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
include(CPack)
