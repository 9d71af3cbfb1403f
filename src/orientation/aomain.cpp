/*
 * aomain.cpp - entries of the orientation engine
 *
 *   DetectAngleReserved
 *
 * The engine's interface has two entries; the second has no work of its own.
 * It exists so that both slots are filled, which is what the orientation
 * export checks before it runs.
 */
#include "orientation/aomain.h"

long DetectAngleReserved(void) { return 0; }
