# What `cmake --install` puts under the prefix, every path relative to it:
#   <libdir>/liborvane.so*, libscandrv.so*   both libraries, with their
#                                            sonames' links
#   <libdir>/MRDAllDatabase                  the zone reader's network file,
#                                            looked up in the library's folder
#   <includedir>/orvane.h, orvane_barcode.h, scandrv.h
#   <libdir>/pkgconfig/orvane.pc, scandrv.pc
#   <libdir>/cmake/orvane/                   the package for find_package(orvane):
#                                            imported targets orvane::orvane and
#                                            orvane::scandrv
# The pkg-config files find the prefix from their own folder and the package's
# targets file from its own, so an installed tree can be moved.
include(CMakePackageConfigHelpers)

set(OV_INSTALL_TARGETS orvane)
if(TARGET scandrv)
  list(APPEND OV_INSTALL_TARGETS scandrv)
endif()
install(TARGETS ${OV_INSTALL_TARGETS} EXPORT orvaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES data/MRDAllDatabase DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/orvane.h include/orvane_barcode.h include/scandrv.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# pkg-config: prefix=${pcfiledir}/<back up from <libdir>/pkgconfig>.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(OV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(OV_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH OV_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" OV_PC_UP "${OV_PC_UP}")
  set(OV_PC_PREFIX "\${pcfiledir}/${OV_PC_UP}")
  set(OV_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(OV_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(OV_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
foreach(lib IN LISTS OV_INSTALL_TARGETS)
  get_target_property(OV_PC_VERSION ${lib} VERSION)
  set(OV_PC_NAME ${lib})
  if(lib STREQUAL "orvane")
    set(OV_PC_DESCRIPTION "Page image processing for document scanners")
  else()
    set(OV_PC_DESCRIPTION "Document scanner driver over USB")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/library.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The CMake package.
set(OV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvane)
install(EXPORT orvaneTargets NAMESPACE orvane:: DESTINATION ${OV_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/orvane-config-version.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/orvane-config.cmake ${CMAKE_BINARY_DIR}/orvane-config-version.cmake
        DESTINATION ${OV_PACKAGE_DIR})
