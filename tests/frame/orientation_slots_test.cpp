/*
 * orientation_slots_test.cpp - the orientation engine's slots across the life cycle
 *
 * The slots are empty at load, filled by the first initialisation and never
 * cleared: a termination leaves them, and a nested initialisation keeps them.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "frame/lifecycle.h"
#include "orientation/aomain.h"
#include "orvane.h"
#include "support/settings_files.h"

TEST(OrientationSlots, FirstInitialisationInstallsTheEngineEntries) {
  ScratchDir dir;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  SetOrvaneINIPath(dir.path().c_str());

  /* Load state: nothing installed. */
  EXPECT_EQ(pDetectAngleReservedSlot, nullptr);
  EXPECT_EQ(pDetectAngleSlot, nullptr);

  ASSERT_EQ(InitializeLib("app"), 0);
  EXPECT_EQ(pDetectAngleSlot, &DetectAngle);
  ASSERT_NE(pDetectAngleReservedSlot, nullptr);
  EXPECT_EQ(pDetectAngleReservedSlot, &DetectAngleReserved);
  EXPECT_EQ(pDetectAngleReservedSlot(), 0);

  /* A nested initialisation and the terminations leave the slot as it is. */
  ASSERT_EQ(InitializeLib("app"), 0);
  EXPECT_EQ(pDetectAngleReservedSlot, &DetectAngleReserved);
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(GetInitializeCount(), 0);
  EXPECT_EQ(pDetectAngleReservedSlot, &DetectAngleReserved);
  EXPECT_EQ(pDetectAngleReservedSlot(), 0);
  EXPECT_EQ(pDetectAngleSlot, &DetectAngle);

  /* A new first initialisation installs it again, to the same entry. */
  pDetectAngleReservedSlot = nullptr;
  pDetectAngleSlot = nullptr;
  ASSERT_EQ(InitializeLibEx("app", nullptr), 0);
  EXPECT_EQ(pDetectAngleSlot, &DetectAngle);
  EXPECT_EQ(pDetectAngleReservedSlot, &DetectAngleReserved);
  EXPECT_EQ(TerminateLib(), 0);
  EXPECT_EQ(chdir("/"), 0);
}
