// One output call of the engine over hand-filled records, for the output tests.
#ifndef OV_TESTS_CROPDESKEW_READDATA_CALL_H
#define OV_TESTS_CROPDESKEW_READDATA_CALL_H

#include <cstdint>
#include <vector>

#include "cropdeskew/cdcinfo.h"
#include "cropdeskew/cdcreaddata.h"

namespace readdata {

// An image of packed rows.
struct Img {
  // Gives tests one engine output call: pixel rows in a plain buffer, and the records and
  // destination for that call. A test sets the record fields and destination format, places the
  // window, then runs. Window writes the crop and angle that the run hands to the engine, and the
  // run sizes the destination from the output size, so it must come after. Pixels and mask are
  // read back afterwards.
  int w = 0, h = 0, ch = 1, bpl = 0;
  std::vector<uint8_t> px;
  Img() = default;
  Img(int w_, int h_, int ch_, int pad = 0) : w(w_), h(h_), ch(ch_), bpl(w_ * ch_ + pad), px(size_t(bpl) * h_, 0) {}
  uint8_t* Row(int y) { return px.data() + size_t(y) * bpl; }
  const uint8_t* Row(int y) const { return px.data() + size_t(y) * bpl; }
  // The pointers go straight into px, so they dangle once px is reallocated.
  std::vector<unsigned char*> Rows(int y0, int n) {
    std::vector<unsigned char*> r;
    for (int y = y0; y < y0 + n; ++y) r.push_back(Row(y));
    return r;
  }
};

struct OutCall {
  CDCBgInfo bg{};
  CDCInputInfo in{};
  CDCInfo info{};
  CDCDocInfo doc{};
  CDCOutputInfo out{};
  int dstCh = 1, dstSeq = 0, dstBpl = 0;
  uint8_t fill = 0xA5;  // what the destination holds before the call
  std::vector<uint8_t> dst;
  uint8_t padOut[3] = {0, 0, 0};
  int doPad = -1;
  uint8_t irPad = 0;
  bool bgSwitch = false;

  explicit OutCall(int dpi, int dpiY = 0) {
    in.XResolution = dpi;
    in.YResolution = dpiY ? dpiY : dpi;
    bg.DoPadColor = 1;
    bg.PaddedColorR = 250;
    bg.PaddedColorG = 10;
    bg.PaddedColorB = 130;
    bg.BackgroundLumDiffA = bg.BackgroundLumDiffB = 18;
  }
  // The engine's mask hangs off out, so copying is deleted: two copies would release the same
  // pointers.
  ~OutCall() { cdcDeleteOutputInfo(&out); }
  OutCall(const OutCall&) = delete;
  OutCall& operator=(const OutCall&) = delete;

  // The window in the deskewed frame, the output size and the turn.
  void Window(int xb, int yb, int ow, int oh, double angle, int orientation = 0) {
    const bool upright = orientation == 0 || orientation == 180;
    out.CropPosX_Beg = xb;
    out.CropPosY_Beg = yb;
    // The crop is measured before the turn: a 30 x 24 output at 90 degrees takes a crop 24 wide
    // and 30 high.
    out.CropPosX_End = xb + (upright ? ow : oh);
    out.CropPosY_End = yb + (upright ? oh : ow);
    out.OutWidth = ow;
    out.OutHeight = oh;
    out.dOutAngleA = out.dOutAngleB = angle;
    out.nOrientation = orientation;
    doc.dDocAngle = angle;
  }
  int Run(std::vector<unsigned char*> rows, int w, int bpl, int sc, int sseq, unsigned char* ir = nullptr,
          int irBpl = 0, unsigned char* irDst = nullptr, int irDstBpl = 0) {
    // A stride set beforehand is kept, even one too short, so tests can provoke the engine's
    // stride check.
    if (dstBpl == 0) dstBpl = dstCh * out.OutWidth;
    const int oh = out.OutHeight > 0 ? out.OutHeight : 0;
    // The extra byte keeps dst.data() non-null when the output size is zero.
    dst.assign(size_t(dstBpl > 0 ? dstBpl : 0) * oh + 1, fill);
    auto fn = bgSwitch ? cdcGetOutputImageWithBgSwitch : cdcGetOutputImage;
    return fn(&bg, &in, &info, &doc, &out, rows.empty() ? nullptr : rows.data(), dst.data(), 8, sc, sseq, dstCh,
              dstSeq, w, (int)rows.size(), bpl, dstBpl, padOut, &doPad, ir, irDst, irBpl, irDstBpl, &irPad);
  }
  uint8_t* Out(int x, int y) { return dst.data() + size_t(y) * dstBpl + size_t(x) * dstCh; }
  uint8_t Mask(int x, int y) const { return out.pbyOutMaskROI[size_t(y) * out.nOutMaskROIWidth + x]; }
};

}  // namespace readdata

#endif
