# find_package(orvane): the imported targets orvane::orvane (liborvane.so)
# and orvane::scandrv (libscandrv.so), each with the folder of the public
# headers. The paths are found from this file's own folder.
include("${CMAKE_CURRENT_LIST_DIR}/orvaneTargets.cmake")
# liborvane.so links oneTBB's runtime (libtbb.so.12, Debian's libtbb12) and
# OpenMP's itself: an application that links orvane::orvane needs those
# libraries on the system but links nothing more, so no find_dependency.
