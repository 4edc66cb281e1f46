# Debian package of the program and its manual page: `cpack -G DEB` in the build folder writes
# cdmg2csv_<version>_<arch>.deb, installing to /usr/bin and /usr/share/man/man1.
# The dependencies (Depends:) are worked out by dpkg-shlibdeps, which needs the Debian packages
# dpkg-dev and file on the building machine.
set(CPACK_PACKAGE_NAME cdmg2csv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "combine three strong-motion components into one CSV table")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "cdmg2csv maintainers <maintainers@localhost>")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack puts the summary above this text as the first line of Description:.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "cdmg2csv reads the three acceleration components of one strong-motion
recording (CDMG-type text files KTZ-N00.txt, KTZ-N90.txt and KTZ-UP.txt in
the current directory, 3000 samples at 0.02 s each), asks for the name of
the output file, and writes one comma-separated table: the time and the
three accelerations, one row per sample. See cdmg2csv(1).")

include(CPack)
