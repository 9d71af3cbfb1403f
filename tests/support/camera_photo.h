/*
 * camera_photo.h - generated camera photos of an A4 document on a table,
 *                  with their truth
 *
 *   CameraPhotoSpec   photo size, channels, quarter turn, skew, perspective,
 *                     shading, noise, document size, seed
 *   CameraPhoto       the photo (packed rows of 1 or 3 bytes per pixel) and
 *                     its truth: total turn, the document's four corners
 *   MakeCameraPhoto   builds a photo from its spec
 *   FindDocumentMarks the four corner marks of the document in an upright
 *                     image (a method's output), as truth for the tests
 *
 * The document is an A4 page (210 x 297) of warm paper with a dark heading
 * bar at the top, lines of word boxes, a photo block (a coloured gradient
 * with a sun and a horizon) at the lower right and four black square marks
 * whose centres sit at 6 % of the width and 4 % of the height inside its
 * corners. It is tilted away from the camera about its horizontal axis
 * (the top edge shorter by the perspective fraction, the top and bottom
 * edges staying parallel to the page's own x axis), turned clockwise on
 * screen by quarter + skew degrees about the photo centre, and laid on a
 * dark wooden table. A light gradient and a vignette shade the whole
 * photo; independent noise is added per channel. Gray photos hold the luma
 * (306 R + 601 G + 116 B + 512) >> 10 of the colour photo.
 *
 * Coordinates: x right, y down, pixel centres at (i + 0.5, j + 0.5).
 * Everything is deterministic for given settings.
 */
#ifndef OV_TESTS_CAMERA_PHOTO_H
#define OV_TESTS_CAMERA_PHOTO_H

#include <cstdint>
#include <vector>

struct CameraPhotoSpec {
  int width = 600, height = 800;
  int channels = 3;           /* 1 or 3 */
  int quarter = 0;            /* 0, 90, 180 or 270, clockwise on screen */
  double skewDeg = 0;         /* added to the quarter turn, clockwise */
  double perspective = 0.03;  /* top edge shorter than the bottom by this fraction */
  double shading = 0.15;      /* light falls by this fraction across the photo */
  double noiseSigma = 4.0;    /* per channel, levels */
  double fill = 0.78;         /* the turned document's box against the photo */
  unsigned seed = 1;
};

struct CameraPhoto {
  int width = 0, height = 0, channels = 0;
  double angleDeg = 0;      /* quarter + skew */
  double docW = 0, docH = 0;  /* document size in photo pixels (bottom edge width, height) */
  double corners[4][2] = {};  /* top-left, top-right, bottom-left, bottom-right of the page */
  std::vector<uint8_t> pixels;
};

CameraPhoto MakeCameraPhoto(const CameraPhotoSpec& spec);

/* What FindDocumentMarks measures in an upright image. */
struct DocumentMarks {
  bool found = false;
  double centre[4][2] = {};  /* marks: top-left, top-right, bottom-left, bottom-right */
  double residualDeg = 0;    /* turn left in the image (mean of the top and bottom pairs), clockwise */
  double edge[4] = {};       /* page edges from the marks: left, right, top, bottom (outermost) */
  double pageW = 0, pageH = 0;
  bool headingAtTop = false; /* the heading bar lies under the top marks */
};

/* Finds the four marks: dark blobs (every channel below 30), square, 1.5 to
 * 7 % of the image's shorter side, well filled; found only when there are
 * exactly four, one in each quarter around their mean. bpp 1 or 3. */
DocumentMarks FindDocumentMarks(const uint8_t* image, int width, int height, int bpp);

#endif
