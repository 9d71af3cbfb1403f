/*
 * mrdreport.cpp - the zone reader's diagnostic reports
 *
 *   Reports      MRDPrintReadSummary, MRDPrintReadSummaryTo, MRDWriteAnswerFile
 *   Templates    MRDWriteTemplateText
 *   Picture      MRDDrawReadingPicture, MRDDrawGlyph
 *   Empty        MRDReportNoOperation, MRDReportNoOperation2
 *
 * The glyphs of the picture are a stroke font of fourteen segments (edges,
 * middles, halves and two diagonals), enough to tell the candidates apart
 * by eye.
 */
#include "recognition/mrdreport.h"

#include <cstring>
#include <string>

#include "frame/log.h"
#include "frame/memory.h"
#include "orvane.h"
#include "recognition/mrdtemplate.h"

namespace {

// Texts are written by their stored length with fwrite, so they need no terminator. A null list
// prints nothing, whatever its count says.
void Alternatives(FILE* out, const char* prefix, const MRDSummaryField& f) {
  for (int k = 0; k < f.count && f.alternatives != nullptr; ++k) {
    fputs(prefix, out);
    fwrite(f.alternatives[k].text, 1, static_cast<size_t>(f.alternatives[k].length), out);
    fputc('\n', out);
  }
}

// Prints one line for the field's own reading or its failure, then one line per alternative in
// either case, so a valid field can still be followed by "Maybe" lines. The precision n caps the
// read of text, which lets a 16-character value fill the 16-byte buffer without a terminator.
void Field(FILE* out, const char* is, const char* failed, const char* maybe, const MRDSummaryField& f, int n) {
  if (f.valid)
    fprintf(out, "%s%.*s\n", is, n, f.text);
  else
    fprintf(out, "%s\n", failed);
  Alternatives(out, maybe, f);
}

// Serves both parts of the summary. The passport flag cuts the other field to 14 characters
// instead of 16 and adds the whole second lines at the end; the labels stay the same for a visa.
void PrintPart(FILE* out, const MRDSummaryPart& p, bool passport) {
  Field(out, "First Line Country is ", "First Line Country failed", "First Line Country Maybe is ", p.issuingState, 3);
  if (p.nameCount != 0 && p.names != nullptr) {
    fputs("First Line Name Maybe is", out);
    // The readings of all components go on one line with a space before each, so this output does
    // not show where one component ends and the next begins.
    for (int c = 0; c < p.nameCount; ++c)
      for (int k = 0; k < p.names[c].count && p.names[c].alternatives; ++k) {
        fputc(' ', out);
        fwrite(p.names[c].alternatives[k].text, 1, static_cast<size_t>(p.names[c].alternatives[k].length), out);
      }
    fputc('\n', out);
  }
  Field(out, "Second Line Passport Number is ", "Second Line Passport Number failed",
        "Second Line Passport Number Maybe is ", p.documentNumber, 9);
  Field(out, "Second Line Country is ", "Second Line Country failed", "Second Line Country Maybe is ", p.nationality,
        3);
  Field(out, "Second Line Birth is ", "Second Line Birth failed", "Second Line Birth Maybe is ", p.birthDate, 6);
  if (p.sexValid)
    fprintf(out, "Second Line Gender is %c\n", p.sex);
  else
    fputs("Second Line Gender failed\n", out);
  Field(out, "Second Line Expiry is ", "Second Line Expiry failed", "Second Line Expiry Maybe is ", p.expiryDate, 6);
  Field(out, "Second Line Other Message is ", "Second Line Other Message failed", "Second Line Other Message Maybe is ",
        p.other, passport ? 14 : 16);
  if (passport)
    for (int k = 0; k < p.lineCount && p.lines != nullptr; ++k) {
      fputs("Second Line All Message Maybe is ", out);
      fwrite(p.lines[k].text, 1, static_cast<size_t>(p.lines[k].length), out);
      fputc('\n', out);
    }
}

// Unlike Field, this shows alternatives only when the field is not valid, and puts them on one
// line after the same label. Birth readings 800101 and 800107 give "3.Birth Date is 800101 800107
// ". The failed text must carry its own newline, since fputs adds none.
void AnswerField(FILE* f, const char* is, const char* failed, const MRDSummaryField& field, int n) {
  if (field.valid) {
    fprintf(f, "%s%.*s\n", is, n, field.text);
  } else if (field.count > 0 && field.alternatives != nullptr) {
    fputs(is, f);
    for (int k = 0; k < field.count; ++k) {
      fwrite(field.alternatives[k].text, 1, static_cast<size_t>(field.alternatives[k].length), f);
      fputc(' ', f);
    }
    fputc('\n', f);
  } else {
    fputs(failed, f);
  }
}

const char kDashes[] = "------------------------------------------------------------------------------------------\n";

/* Segments of the stroke font. */
enum : uint16_t {
  // Each segment has its own bit, so a glyph is the OR of its strokes and the set fits in 16 bits.
  // kL and kR run the full height, while kLU, kLD, kRU and kRD cover half of it; kHL and kHR are
  // the halves of kH.
  kL = 1, kLU = 2, kLD = 4, kM = 8, kR = 16, kRU = 32, kRD = 64, kT = 128, kH = 256, kB = 512,
  kHL = 1024, kHR = 2048, kD1 = 4096, kD2 = 8192
};

// Gives MRDDrawGlyph its strokes. 0, O and D share one shape, as do 5 and S, and 8 and B. A
// character not listed returns 0, which leaves its box plain black.
uint16_t Segments(char c) {
  switch (c) {
    case '0': case 'O': case 'D': case 'Q': return kL | kR | kT | kB | (c == 'Q' ? kD1 : 0);
    case '1': case 'I': return kM | (c == 'I' ? kT | kB : 0);
    case '2': return kT | kRU | kH | kLD | kB;
    case '3': return kT | kR | kH | kB;
    case '4': return kLU | kH | kR;
    case '5': case 'S': return kT | kLU | kH | kRD | kB;
    case '6': return kT | kL | kH | kRD | kB;
    case '7': return kT | kR;
    case '8': case 'B': return kL | kR | kT | kH | kB;
    case '9': return kT | kLU | kR | kH | kB;
    case 'A': return kL | kR | kT | kH;
    case 'C': return kL | kT | kB;
    case 'E': return kL | kT | kH | kB;
    case 'F': return kL | kT | kH;
    case 'G': return kL | kT | kB | kRD | kHR;
    case 'H': return kL | kR | kH;
    case 'J': return kR | kB | kLD;
    case 'K': return kL | kHL | kD1 | kD2;
    case 'L': return kL | kB;
    case 'M': return kL | kR | kT | kM;
    case 'N': return kL | kR | kD2;
    case 'P': return kL | kT | kH | kRU;
    case 'R': return kL | kT | kH | kRU | kD2;
    case 'T': return kT | kM;
    case 'U': return kL | kR | kB;
    case 'V': return kD1 | kD2;
    case 'W': return kL | kR | kB | kM;
    case 'X': return kD1 | kD2;
    case 'Y': return kLU | kRU | kH | kM;
    case 'Z': return kT | kD1 | kB;
    case '<': return kD1 | kD2 | kHL;
    default: return 0;
  }
}

}  // namespace

// The form code picks the part to print. Any other code, such as MRD_FORM_IDCARD, prints nothing
// and still returns 0.
int MRDPrintReadSummaryTo(FILE* out, const MRDReadSummary* s) {
  if (out == nullptr || s == nullptr) return ERR_BADVALUE;
  if (s->formCode == MRD_FORM_PASSPORT)
    PrintPart(out, s->passport, true);
  else if (s->formCode == MRD_FORM_VISA44 || s->formCode == MRD_FORM_VISA36)
    PrintPart(out, s->visa, false);
  return 0;
}

int MRDPrintReadSummary(const MRDReadSummary* summary) { return MRDPrintReadSummaryTo(stdout, summary); }

// Reads the passport part without looking at formCode. A file that cannot be opened also returns
// 0, so the result does not tell the caller whether anything was written.
int MRDWriteAnswerFile(const MRDReadSummary* s) {
  if (s == nullptr) return ERR_BADVALUE;
  FILE* f = OvOpenForWrite(".\\AnswerOutput.txt", false);
  if (f == nullptr) return 0;
  const MRDSummaryPart& p = s->passport;
  fputs(kDashes, f);
  fputs("-----Frist Line-----\n", f);
  if (p.issuingState.valid)
    fprintf(f, "1.Country is %.3s\n", p.issuingState.text);
  else
    fputs("1.Country failed\n", f);
  if (p.nameCount == 0 || p.names == nullptr) {
    fputs("2.Name failed\n", f);
  } else {
    fputs("2.Name is ", f);
    for (int c = 0; c < p.nameCount; ++c) {
      const MRDSummaryName& n = p.names[c];
      // A component without readings still leaves one space in the line.
      if (n.count < 1 || n.alternatives == nullptr) {
        fputc(' ', f);
        continue;
      }
      for (int k = 0; k < n.count; ++k) {
        fwrite(n.alternatives[k].text, 1, static_cast<size_t>(n.alternatives[k].length), f);
        fputc(' ', f);
      }
      // The extra space separates a component with several readings from the next one: readings AB
      // and A8 followed by a component read as C come out as "AB A8  C ".
      if (n.count > 1) fputc(' ', f);
    }
    fputc('\n', f);
  }
  fputs("-----Second Line-----\n", f);
  AnswerField(f, "1.PassportNumber is ", "1.PassportNumber failed\n", p.documentNumber, 9);
  if (p.nationality.valid)
    fprintf(f, "2.Country is %.3s\n", p.nationality.text);
  else
    fputs("2.Country failed\n", f);
  AnswerField(f, "3.Birth Date is ", "3.Birth Date failed\n", p.birthDate, 6);
  if (p.sexValid)
    fprintf(f, "4.Gender is %c\n", p.sex);
  else
    fputs("4.Gender failed\n", f);
  AnswerField(f, "5.Expiry Date is ", "5.Expiry Date failed\n", p.expiryDate, 6);
  AnswerField(f, "6.Other Message is ", "6.Other Message failed\n", p.other, 14);
  fputs(kDashes, f);
  fclose(f);
  return 0;
}

// Writes C statements as text: for each cell size the image is resampled to a square grid, split
// into dark and light cells, and both sets are emitted as point and address tables. The image must
// be at least 2 by 2 because the interpolation reads the neighbour to the right and the one below.
int MRDWriteTemplateText(const uint8_t* image, int width, int height, int index) {
  if (image == nullptr || width < 2 || height < 2) return ERR_BADVALUE;
  FILE* f = OvOpenForWrite("./Template.txt", false);
  if (f == nullptr) return ERR_NOTSUPPORT;
  const char* sep = "\n//------Point--------------------------------------------------------------------------------------------------------------------------------------------\n";
  const char* sepA = "\n//------Address------------------------------------------------------------------------------------------------------------------------------------------\n";
  const char* sepEnd = "\n//-------------------------------------------------------------------------------------------------------------------------------------------------------\n\n";
  for (int s = 15; s <= 26; ++s) {
    // The string serves as a byte grid of s rows by s columns holding 0 or 1, not as text.
    std::string cells(static_cast<size_t>(s) * s, 0);
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x) {
        const double X = static_cast<double>(x) * width / s, Y = static_cast<double>(y) * height / s;
        int ix = static_cast<int>(X), iy = static_cast<int>(Y);
        // Clamping to the last but one column and row keeps ix + 1 and iy + 1 inside the image.
        // The fractions are taken after the clamp, so the edge is still reached: with width 20 and
        // s 20, x = 19 gives ix = 18 and fx = 1, which reads column 19 exactly.
        ix = ix > width - 2 ? width - 2 : ix;
        iy = iy > height - 2 ? height - 2 : iy;
        const double fx = X - ix, fy = Y - iy;
        auto P = [&](int xx, int yy) { return static_cast<double>(image[static_cast<size_t>(yy) * width + xx]); };
        const double v = (1 - fx) * (1 - fy) * P(ix, iy) + fx * (1 - fy) * P(ix + 1, iy) + (1 - fx) * fy * P(ix, iy + 1) +
                         fx * fy * P(ix + 1, iy + 1);
        // The fraction is dropped before the test, so 179.9 counts as 179 and marks a dark cell
        // (1), while 180 marks a light one (0).
        cells[static_cast<size_t>(y) * s + x] = static_cast<char>((static_cast<int>(v) & 0xFF) <= 179 ? 1 : 0);
      }
    // The first pass emits the dark cells, the second the light ones under names prefixed with
    // "No". The box size is the complement of the set: at s = 15 with 60 dark cells, the first
    // pass writes 60 and 165 and the second 165 and 60.
    for (int pass = 0; pass < 2; ++pass) {
      const char want = pass == 0 ? 1 : 0;
      const char* pre = pass == 0 ? "" : "No";
      int count = 0;
      for (char c : cells) count += c == want;
      fprintf(f, "pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundSize = %d;\n", s, index, pre, count);
      fprintf(f, "pTemplateDATA->pTemplateBuffer[%d][%d].%sCharBoxSize = %d;\n", s, index, pre, s * s - count);
      fprintf(f, "pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundPoint = NULL;\n", s, index, pre);
      fprintf(f, "pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundAddress = NULL;\n\n", s, index, pre);
      // An empty set keeps the NULL pointers just emitted and gets no allocation. When the image
      // gives only dark or only light cells, one of the two passes ends here.
      if (count == 0) continue;
      // The emitted allocations take their length from the emitted CharRoundSize, so that
      // assignment has to come earlier in the text.
      fprintf(f,
              "pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundPoint = (QUIL_GEO_POINT *)AllocateMemory(NULL, "
              "sizeof(QUIL_GEO_POINT)*pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundSize, 0);\n",
              s, index, pre, s, index, pre);
      fprintf(f,
              "pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundAddress = (int *)AllocateMemory(NULL, "
              "sizeof(int)*pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundSize, 0);\n",
              s, index, pre, s, index, pre);
      fprintf(f,
              "if( pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundPoint == NULL || "
              "pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundAddress == NULL ){ return QUIL_ERR_LOWMEMORY; }\n",
              s, index, pre, s, index, pre);
      fputs(sep, f);
      // n numbers the matching cells row by row. The address loop below must visit the grid in the
      // same order, because address n is computed from point n.
      int n = 0;
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
          if (cells[static_cast<size_t>(y) * s + x] != want) continue;
          fprintf(f,
                  "pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundPoint[%d].x = %d; "
                  "pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundPoint[%d].y = %d; ",
                  s, index, pre, n, x, s, index, pre, n, y);
          if (n % 10 == 9) fputc('\n', f);
          ++n;
        }
      fputs(sepA, f);
      n = 0;
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
          if (cells[static_cast<size_t>(y) * s + x] != want) continue;
          // The address is emitted as a formula with iWidth left as a name, so the tables depend
          // on the row width in force where the text is compiled, not on this image's width.
          fprintf(f,
                  "pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundAddress[%d] = "
                  "iWidth*pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundPoint[%d].y + "
                  "pTemplateDATA->pTemplateBuffer[%d][%d].%sCharRoundPoint[%d].x; ",
                  s, index, pre, n, s, index, pre, n, s, index, pre, n);
          if (n % 10 == 9) fputc('\n', f);
          ++n;
        }
      fputs(sepEnd, f);
    }
  }
  fclose(f);
  return 0;
}

// Draws into a picture of three bytes per pixel; the box edges are inclusive. No picture height is
// passed, so the caller must make sure that row bottom exists. slopeX and slopeY set the steepness
// of the diagonals only.
void MRDDrawGlyph(uint8_t* picture, int width, int slopeX, int slopeY, int left, int top, int right, int bottom,
                  char character) {
  if (picture == nullptr || width < 1 || right < left || bottom < top || left < 0 || top < 0 || right >= width)
    return;
  // Points outside the box are dropped, which lets the diagonals run past a side without touching
  // neighbouring pixels.
  auto set = [&](int x, int y, uint8_t v) {
    if (x < left || x > right || y < top || y > bottom) return;
    uint8_t* p = picture + (static_cast<size_t>(y) * width + x) * 3;
    p[0] = p[1] = p[2] = v;
  };
  // The box is blacked out first, so whatever the picture held there is lost even for a character
  // without strokes.
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) set(x, y, 0);
  const uint16_t seg = Segments(character);
  const int mx = (left + right) / 2, my = (top + bottom) / 2;
  for (int y = top; y <= bottom; ++y) {
    // The middle row belongs to both halves, so half strokes meet the middle bar without a break.
    const bool upper = y <= my, lower = y >= my;
    if ((seg & kL) || ((seg & kLU) && upper) || ((seg & kLD) && lower)) set(left, y, 255);
    if ((seg & kR) || ((seg & kRU) && upper) || ((seg & kRD) && lower)) set(right, y, 255);
    if (seg & kM) set(mx, y, 255);
  }
  for (int x = left; x <= right; ++x) {
    if (seg & kT) set(x, top, 255);
    if (seg & kB) set(x, bottom, 255);
    if ((seg & kH) || ((seg & kHL) && x <= mx) || ((seg & kHR) && x >= mx)) set(x, my, 255);
  }
  // Columns moved per row. With slopeX 12 and slopeY 24 the step is 0.5, so ten rows below the top
  // a diagonal has moved 5 columns. A zero slopeY falls back to one column per row and avoids the
  // division.
  const double step = slopeY != 0 ? static_cast<double>(slopeX) / slopeY : 1.0;
  for (int y = top; y <= bottom; ++y) {
    const int d = static_cast<int>((y - top) * step);
    // kD1 falls from the top right corner to the left, kD2 from the top left corner to the right.
    if (seg & kD1) set(right - d, y, 255);
    if (seg & kD2) set(left + d, y, 255);
  }
}

// Lays out three bands, each as high as the image: candidates of the first line on top, the gray
// image with its cell outlines in the middle, candidates of the second line below. Positions come
// from the passport region whatever form the work record names.
int MRDDrawReadingPicture(const uint8_t* gray, int width, int height, const MRDWorkData* work) {
  if (gray == nullptr || work == nullptr || width < 1 || height < 1) return ERR_BADVALUE;
  const size_t rows = static_cast<size_t>(height) * 3;
  OvBuffer<uint8_t> pic = OvAlloc<uint8_t>(rows * width * 3, true);
  if (!pic) return ERR_LOWMEMORY;
  uint8_t* p = pic.get();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = p + ((static_cast<size_t>(height) + y) * width + x) * 3;
      px[0] = px[1] = px[2] = gray[static_cast<size_t>(y) * width + x];
    }
  const MRDPassportFields& f = work->passport;
  for (int l = 0; l < 2; ++l) {
    const MRDLine& line = work->lines[l];
    if (line.pObjects == nullptr || line.first < 0) continue;
    // k walks the line's cells while i counts characters from the first one read. The limit of 44
    // keeps i - 5 at 38 or less, the last index of name.
    for (int k = line.first, i = 0; k <= line.last && i < MRD_MAX_LINE_CHARS; ++k, ++i) {
      const MRDObject& o = line.pObjects[k];
      // Cells that reach outside the image are skipped, since the outline below writes without
      // further checks.
      if (o.left < 0 || o.right >= width || o.top < 0 || o.bottom >= height || o.left > o.right) continue;
      for (int x = o.left; x <= o.right; ++x) {
        // Only the first of the three bytes is raised, so the outline stands out in colour against
        // the gray.
        p[((static_cast<size_t>(height) + o.top) * width + x) * 3] = 255;
        p[((static_cast<size_t>(height) + o.bottom) * width + x) * 3] = 255;
      }
      for (int y = o.top; y <= o.bottom; ++y) {
        p[((static_cast<size_t>(height) + y) * width + o.left) * 3] = 255;
        p[((static_cast<size_t>(height) + y) * width + o.right) * 3] = 255;
      }
      const MRDPosition* pos = nullptr;
      // The first two cells of the upper line have no record in the region, so pos stays null and
      // only their outline is drawn. Character 5 maps to name[0].
      if (l == 0 && i >= 2) pos = i < 5 ? &f.issuingState[i - 2] : &f.name[i - 5];
      if (l == 1) {
        if (i < 10) pos = &f.documentNumber[i];
        else if (i < 13) pos = &f.nationality[i - 10];
        else if (i < 20) pos = &f.birthDate[i - 13];
        else if (i == 20) pos = &f.sex;
        else if (i < 28) pos = &f.expiryDate[i - 21];
        else if (i < 43) pos = &f.optionalData[i - 28];
        else pos = &f.compositeCheck;
      }
      if (pos == nullptr) continue;
      const int h = o.bottom - o.top + 1;
      for (int c = 0; c < pos->candCount && c < 10; ++c) {
        // Glyphs are stacked away from the image, 10 rows apart. With height 100 and h 20 the
        // upper line's candidates start at rows 60, 30 and 0, the lower line's at 210, 240 and
        // 270.
        const int top = l == 0 ? height - 10 - (c + 1) * (h + 10) : 2 * height + 10 + c * (h + 10);
        // Each further candidate lies further out, so the first that does not fit ends the stack.
        // This test also guarantees the bottom row that MRDDrawGlyph cannot check.
        if (top < 0 || top + h > static_cast<int>(rows)) break;
        MRDDrawGlyph(p, width, o.right - o.left, h, o.left, top, o.right, top + h - 1, pos->candChars[c]);
      }
    }
  }
  return 0;
}

int MRDReportNoOperation() { return 0; }
int MRDReportNoOperation2() { return 0; }
