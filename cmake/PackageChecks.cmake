# Run by cpack before it writes the Debian package (CPACK_PROJECT_CONFIG_FILE). The package's
# library dependencies (GLFW, GL, the C++ runtime) are computed by dpkg-shlibdeps, from
# dpkg-dev. Without it CPack would only warn and write a package that installs without the
# libraries the programs need; here the build stops instead.
# A program must be executable to count.
cmake_policy(SET CMP0109 NEW)
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  find_program(KORVA_DPKG_SHLIBDEPS dpkg-shlibdeps NO_CACHE)
  if(NOT KORVA_DPKG_SHLIBDEPS)
    message(FATAL_ERROR
      "cannot compute the package's library dependencies: dpkg-shlibdeps is missing "
      "(install dpkg-dev, or run scripts/setup.sh); no package written")
  endif()
endif()
