# Run by cpack between staging and packing. The .deb keeps the installed tree whole in its
# prefix (the desktop program finds its library through its own path, which the kernel gives
# with links resolved) and adds links in /usr: the programs on the PATH, the desktop entry
# and the icons where the desktop looks.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${root}${prefix}/bin")
  message(FATAL_ERROR "staged tree not found in ${root}${prefix}")
endif()

function(pellar_link target link)
  get_filename_component(dir "${root}${link}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(CREATE_LINK "${target}" "${root}${link}" SYMBOLIC)
endfunction()

foreach(program IN LISTS CPACK_PELLAR_PROGRAMS)
  if(EXISTS "${root}${prefix}/bin/${program}")
    pellar_link("${prefix}/bin/${program}" "/usr/bin/${program}")
  endif()
endforeach()

file(GLOB_RECURSE shared RELATIVE "${root}${prefix}/share" "${root}${prefix}/share/*")
foreach(rel IN LISTS shared)
  pellar_link("${prefix}/share/${rel}" "/usr/share/${rel}")
endforeach()
