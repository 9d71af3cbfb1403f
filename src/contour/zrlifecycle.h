/*
 * zrlifecycle.h - what the library's life cycle needs of the ZR toolkit
 *
 *   ZRGroupFreeAll   empties every tracked pool of every thread
 *
 * Kept apart from the toolkit's records so that the export layer can call
 * it beside modules that bring point records of their own.
 */
#ifndef OV_CONTOUR_ZRLIFECYCLE_H
#define OV_CONTOUR_ZRLIFECYCLE_H

int ZRGroupFreeAll();

#endif
