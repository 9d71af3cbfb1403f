/*
 * run_paths.h - files a test program or tool reads at run time
 *
 *   OvRunPath   the absolute path configured under a name: a reference
 *               script or data file beside the sources, a companion program
 *               or library of the build
 *
 * The paths are set with ov_run_paths() (cmake/OvHelpers.cmake), which
 * writes them to a file beside the program (<program>.paths); they are never
 * compiled into a source: a source holding a folder's path compiles
 * differently in every checkout, and the compiler cache could not serve it to
 * a clone in another folder.
 */
#ifndef OV_TESTS_SUPPORT_RUN_PATHS_H
#define OV_TESTS_SUPPORT_RUN_PATHS_H

// The path configured under `name`; a name the program was not given stops
// it with a message (a fault of its build files, not of the code under test).
const char* OvRunPath(const char* name);

#endif
