# find_package(orvane): the imported targets orvane::orvane (liborvane.so)
# and orvane::scandrv (libscandrv.so), each with the folder of the public
# headers. The paths are found from this file's own folder.
include("${CMAKE_CURRENT_LIST_DIR}/orvaneTargets.cmake")
