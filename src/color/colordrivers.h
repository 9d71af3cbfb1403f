/*
 * colordrivers.h - colour dropout and keep drivers
 *
 *   DoAdvColorDrop              one colour (primary or custom) dropped
 *   DoAdvColorKeep              one custom colour and dark pixels kept
 *   DoAdvColorDrop_CustomMode   up to three custom colours dropped
 *
 * Each chooses gray or black-and-white output from OutImage.OutMode, runs
 * the matching rule, then enhances the gray result or thresholds it (fixed
 * inside the rule, or dynamic after a document enhancement). The record
 * is restored on every path, except the output size, and BW.Contrast and
 * BW.BytesPerLine when the dynamic threshold fills them in.
 */
#ifndef OV_COLOR_COLORDRIVERS_H
#define OV_COLOR_COLORDRIVERS_H

#include "orvane.h"

long DoAdvColorDrop(const unsigned char* src, unsigned char* dst, NIDATA* pNi, long* pStatus);
long DoAdvColorKeep(const unsigned char* src, unsigned char* dst, NIDATA* pNi, long* pStatus);
long DoAdvColorDrop_CustomMode(const unsigned char* src, unsigned char** dst,
                               CustomColorStructure* pCustomColorStructure, NIDATA* pNi, long* pStatus);

#endif
