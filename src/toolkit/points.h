/*
 * points.h - integer points shared by the toolkit families
 *
 *   OVPoint       integer point {x, y}, passed in arrays with a count
 *   OVPointNode   node of a singly linked point list, null-terminated
 */
#ifndef OV_TOOLKIT_POINTS_H
#define OV_TOOLKIT_POINTS_H

#include <cstdint>

struct OVPoint {
  int32_t x;
  int32_t y;
};

struct OVPointNode {
  int32_t x;
  int32_t y;
  OVPointNode* next;
};

#endif
