# Installation and the Debian package.
#
# `cmake --install` lays out one self-contained tree:
#   bin/pellarx, bin/data/app.so    the desktop program loads the library from "data" beside it
#   bin/pellarx-cli, bin/pellar-devnet
#   share/applications/pellarx.desktop, share/icons/hicolor/*/apps/pellarx.{png,svg}
# The .deb holds that tree in /opt/pellarx and links the programs, the desktop entry and the
# icons into /usr, where the shell and the desktop look for them (packaging/deb_links.cmake).
#
# Included by the top-level CMakeLists.txt after every folder, so that the targets exist;
# a target that is not built yet is left out.

if(PELLAR_CORE_ONLY)
  return()
endif()

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/pellarx CACHE PATH "Install prefix" FORCE)
endif()

set(PELLAR_PACKAGE_PREFIX /opt/pellarx)
set(PELLAR_PACKAGE_PROGRAMS pellarx pellarx-cli pellar-devnet)

# The programs need only system libraries; a RUNPATH relative to the program keeps any
# library of ours found beside it and keeps the build tree's paths out of the installed files.
if(NOT PELLAR_CORE_ONLY)
  foreach(program IN LISTS PELLAR_PACKAGE_PROGRAMS)
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endforeach()
  set_target_properties(app PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/..")
  install(TARGETS app LIBRARY DESTINATION bin/data RUNTIME DESTINATION bin/data)
endif()

if(UNIX AND NOT APPLE)
  set(art ${PROJECT_SOURCE_DIR}/packaging)
  install(FILES ${art}/pellarx.desktop DESTINATION share/applications)
  install(FILES ${art}/icons/pellarx.svg DESTINATION share/icons/hicolor/scalable/apps)
  foreach(size 48 128 256)
    install(FILES ${art}/icons/pellarx-${size}.png
      DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME pellarx.png)
  endforeach()
endif()

# ---- CPack: the .deb -------------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellarx)
set(CPACK_PACKAGE_VENDOR "PellarX")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Desktop wallet for the Pellar chain that carries ISO 20022 payments")
set(CPACK_PACKAGE_DESCRIPTION
  "PellarX sends pacs.008 customer and pacs.009 institution credit transfers inside Pellar
chain transactions (coin QTB), reads them back, rebuilds their XML documents and serves
them to local programs over HTTP on localhost:9000. Keys are held encrypted under the
user's password in the desktop's Secret Service. The package also holds pellarx-cli, the
wallet from a terminal, and pellar-devnet, a local chain with an Electrum server over TLS.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${PELLAR_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "PellarX maintainers <maintainers@pellarx.invalid>")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The linked libraries come from dpkg-shlibdeps. Two are loaded at run time and appear in no
# ELF header: libsecret (the credential-store library opens it to reach the Secret Service)
# and libssl (Qt's TLS back end opens it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0, libssl3")
# A Secret Service to keep the keys in, and the native platform plug-in on Wayland desktops
# (Qt falls back to X11 through XWayland without it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, qt6-wayland")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb_links.cmake)
# Read by deb_links.cmake inside cpack.
set(CPACK_PELLAR_PROGRAMS ${PELLAR_PACKAGE_PROGRAMS})

include(CPack)
