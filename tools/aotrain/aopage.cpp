/*
 * aopage.cpp - generated text pages for orientation measurements
 *
 *   AOTextPage, AOPhotoPage, AOTurnPage, AOPageBits
 *
 * Text is set word by word along lines with the face's advances (no
 * kerning), coverage blended as darkness onto white, 1.4 lines apart, with
 * one-inch side margins reduced on small pages.
 */
#include "aopage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace {

// Plain ASCII on purpose: AOTextPage hands each byte to the face as a character code and does not
// decode UTF-8. The closing space matters to AOScriptPage, which wraps round the text; it marks
// the last word as followed by a space, so "hall." and "The" stay apart.
const char* const kText =
    "The quick brown fox jumps over the lazy dog while seven wizards quietly hex a jumbo "
    "flask of mixed vinegar. Every morning the market opens at eight, and the farmers bring "
    "apples, pears, cabbages and freshly baked bread from the villages along the river. "
    "Invoices must be paid within thirty days; late payments are charged a fee of two per cent "
    "per month. Keep this letter for your records and write to us if anything is unclear. "
    "Grumpy wizards make toxic brew for the evil queen and jack. Amazingly few discotheques "
    "provide jukeboxes. The committee will meet again on Tuesday to review the annual report, "
    "the budget for next year and the proposal for a new library near the town hall. ";

const char* const kNumbers =
    "2024 3175 4682 5937 7240 1358 9462 8073 6215 4327 2758 3590 7413 5062 8347 9125 6738 "
    "1249 3867 5703 2491 7356 4028 6592 8134 3675 9207 1546 2873 5419 7068 4832 6951 3204 ";

/* Office prose of the kind a scanner reads, in the four East Asian scripts. */
const char* const kSimplified =
    "我们的公司成立于二零零五年，主要从事图像处理软件的研究与开发。本产品适用于办公室文件扫描、档案管理以及各种"
    "文档的数字化工作。请在使用前仔细阅读说明书，并妥善保管本说明书以备日后查阅。如果您有任何问题，请与当地经销商"
    "或我们的客户服务中心联系。会议将于下周二上午九点在三楼会议室举行，请各部门负责人准时出席，并提前准备好本年度"
    "的工作总结和明年的预算计划。";
const char* const kTraditional =
    "本公司成立於二零零五年，主要從事影像處理軟體的研究與開發。本產品適用於辦公室文件掃描、檔案管理以及各種文件的"
    "數位化工作。請在使用前仔細閱讀說明書，並妥善保管本說明書以備日後查閱。如果您有任何問題，請與當地經銷商或本公司"
    "的客戶服務中心聯絡。會議將於下週二上午九點在三樓會議室舉行，請各部門負責人準時出席，並提前準備好本年度的工作"
    "總結和明年的預算計畫。";
const char* const kJapanese =
    "この製品は、オフィスの書類や帳票を読み取り、画像として保存するためのスキャナーです。ご使用の前にこの説明書を"
    "よくお読みになり、正しくお使いください。読み取った画像は自動的に向きが補正され、文字の認識にも利用できます。"
    "お問い合わせは、お買い上げの販売店またはサポートセンターまでご連絡ください。来週の会議は三階の会議室で午前十時"
    "から行います。各部の担当者は今年の報告書と来年の予算案を用意してください。";
// Words are separated by spaces here because Hangul syllables start at U+AC00, just past the range
// of BreaksAnywhere. A line therefore breaks only between words, and the closing space keeps the
// last word off the first when the text repeats.
const char* const kKorean =
    "이 제품은 사무실의 문서와 서류를 읽어 이미지로 저장하기 위한 스캐너입니다. 사용하기 전에 이 설명서를 잘 읽고 "
    "올바르게 사용하십시오. 읽은 이미지는 자동으로 방향이 보정되며 문자 인식에도 사용할 수 있습니다. 문의 사항은 "
    "구입하신 판매점이나 고객 지원 센터로 연락하여 주십시오. 다음 주 회의는 삼층 회의실에서 오전 열 시에 열립니다. "
    "각 부서의 담당자는 올해의 보고서와 내년 예산안을 준비하여 주시기 바랍니다. ";

/* Latin prose of an 18th-century book: the long s inside words, the f
 * ligatures, the diphthongs and the ampersand as the printers set them. */
const char* const kOldLatin =
    "CAP. III. De origine rerum & de ſtellis. Cum in hoc libro de rebus naturalibus ſcribere conſtituiſſem, "
    "viſum eſt mihi primum de origine mundi diſſerere, deinde de ſtellis, de terra, de mari & de animalibus "
    "quæ in eo vivunt. Nam philoſophi veteres, quorum ſententias ſæpe ſequimur, multa de his rebus "
    "tradiderunt, quæ neque omnia vera neque omnia falſa eſſe exiſtimo. Itaque quæ certa eſſe videntur, ea "
    "diligenter colligam; quæ dubia, ea ſine aﬃrmatione proponam, ut lector ipſe judicet. Neque enim "
    "quiſquam tam doctus eſt, ut nihil ignoret, neque tam rudis, ut nihil ſciat. Primum igitur de cœlo "
    "dicendum eſt, quod omnia complectitur & ſuo motu perpetuo circumagit. Deinde de elementis, quæ quatuor "
    "eſſe plerique aﬃrmant, ignem, aërem, aquam & terram, quorum natura & vires in ſequentibus capitibus "
    "ﬁdeliter explicabuntur. Flumina quoque & fontes, ﬂuctus maris & ventorum cauſas, quantum ingenio "
    "aſſequi licuit, breviter attingam. Hæc autem omnia ad utilitatem ſtudioſæ juventutis conſcripſi, "
    "anno Domini MDCCLXXIV, in oﬃcina typographica, ubi libri quotidie excuduntur. Lectori benevolo "
    "ſalutem plurimam dicit auctor, & veniam petit, ſi quid in hoc opuſculo minus recte dictum fuerit. ";

/* What a face that lacks the long s, a ligature or a diphthong sets
 * instead. */
std::vector<uint32_t> Fallback(uint32_t cp) {
  // The result is final and is not looked up again, so U+FB03 has to give f, f, i directly and not
  // an ff ligature plus i. A character without a substitute comes back unchanged, and the face
  // then draws its missing-glyph shape.
  switch (cp) {
    case 0x17F: return {'s'};
    case 0xFB00: return {'f', 'f'};
    case 0xFB01: return {'f', 'i'};
    case 0xFB02: return {'f', 'l'};
    case 0xFB03: return {'f', 'f', 'i'};
    case 0xFB04: return {'f', 'f', 'l'};
    case 0xE6: return {'a', 'e'};
    case 0xC6: return {'A', 'E'};
    case 0x153: return {'o', 'e'};
    default: return {cp};
  }
}

std::vector<uint32_t> DecodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte alone gives the sequence length, with no validation, so the input has to be
    // well-formed UTF-8 like the literals above. For example C3 A6 has n = 2 and starts with cp =
    // 3; the second byte adds its low six bits, (3 << 6) | 0x26 = 0xE6.
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(n);
  }
  return out;
}

/* Han, kana and CJK punctuation break anywhere; Hangul keeps its words. */
bool BreaksAnywhere(uint32_t cp) { return cp >= 0x3000 && cp < 0xAC00; }

}  // namespace

const char* AOScriptName(AOScript script) {
  // Indexed by the enum value, so the order has to agree with the enum and with the texts table in
  // AOScriptPage. A new script needs an entry in both.
  static const char* const names[] = {"Latin",    "numbers", "Simplified", "Traditional",
                                      "Japanese", "Korean",  "old Latin"};
  return script >= 0 && script < AO_SCRIPTS ? names[script] : "?";
}

// Splits the script's text into units that may not be broken, then fills the columns line by line,
// starting the text again when it runs out. An unknown script, a font that does not open or a
// failed library start gives an all-white page of the requested size, so a caller cannot tell
// these from the result alone.
AOGrayPage AOScriptPage(const std::string& fontPath, int faceIndex, AOScript script, double points, int dpi,
                        double widthInches, double heightInches, const AOPageStyle& style) {
  AOGrayPage page;
  page.width = static_cast<int>(widthInches * dpi);
  page.height = static_cast<int>(heightInches * dpi);
  page.pixels.assign(static_cast<size_t>(page.width) * page.height, 255);
  const char* const texts[] = {kText, kNumbers, kSimplified, kTraditional, kJapanese, kKorean, kOldLatin};
  if (script < 0 || script >= AO_SCRIPTS) return page;
  /* Break units: a word and whether a space follows it. */
  struct Unit {
    std::vector<uint32_t> cps;
    bool space = false;
  };
  std::vector<Unit> units;
  Unit cur;
  // A fullwidth comma, U+FF0C, lies above the BreaksAnywhere range, so it gathers in cur and
  // becomes a unit of its own when the next Han character arrives.
  for (uint32_t cp : DecodeUtf8(texts[script])) {
    if (cp == ' ') {
      // The test drops empty units, so several spaces in a row count as one.
      if (!cur.cps.empty()) {
        cur.space = true;
        units.push_back(cur);
      }
      cur = Unit();
    } else if (BreaksAnywhere(cp)) {
      // A word that runs straight into a Han or kana character is closed without a space, so the
      // two are set side by side but may still be split between lines.
      if (!cur.cps.empty()) units.push_back(cur);
      cur = Unit();
      units.push_back(Unit{{cp}, false});
    } else {
      cur.cps.push_back(cp);
    }
  }
  if (!cur.cps.empty()) units.push_back(cur);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (units.empty() || FT_Init_FreeType(&lib) != 0) return page;
  if (FT_New_Face(lib, fontPath.c_str(), faceIndex, &face) != 0) {
    FT_Done_FreeType(lib);
    return page;
  }
  // Substitution comes before any measuring, so that the line breaks use the widths of the
  // characters really drawn. Glyph index 0 means that the face has no such character.
  if (script == AO_OLD_LATIN)
    for (Unit& u : units) {
      std::vector<uint32_t> set;
      for (uint32_t cp : u.cps) {
        if (FT_Get_Char_Index(face, cp) != 0) {
          set.push_back(cp);
          continue;
        }
        for (uint32_t f : Fallback(cp)) set.push_back(f);
      }
      u.cps = set;
    }
  // FreeType takes sizes in 1/64 point, so 10.5 points are passed as 672. A width of 0 means the
  // same as the height.
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(points * 64)), static_cast<FT_UInt>(dpi),
                   static_cast<FT_UInt>(dpi));
  // A line distance in inches overrides size and leading. Otherwise the step is cut to whole
  // pixels: 10 points with leading 1.5 at 300 dpi give 62.5, hence 62.
  const int lineStep = style.lineInches > 0 ? static_cast<int>(std::lround(style.lineInches * dpi))
                                            : static_cast<int>(points * style.leading * dpi / 72.0);
  // One inch, or an eighth of the width on narrow pages: at 300 dpi a page 2550 pixels wide gets
  // 300, one 1200 wide gets 150.
  const int margin = std::min(dpi, page.width / 8);
  long spaceAdvance = 0;
  if (FT_Load_Char(face, ' ', FT_LOAD_NO_HINTING) == 0) spaceAdvance = face->glyph->advance.x;
  /* A typewriter's carriage moves by the pitch whatever the glyph. */
  const long fixedAdvance = style.pitch > 0 ? std::lround(64.0 * dpi / style.pitch) : 0;
  // The space must take the fixed advance too, or the characters after it would leave the grid. At
  // pitch 10 and 300 dpi each cell is 1920 units of 1/64 pixel, which is 30 pixels.
  if (fixedAdvance > 0) spaceAdvance = fixedAdvance;
  const int columns = std::max(1, style.columns);
  const int gutter = columns > 1 ? static_cast<int>(std::lround(style.gutterInches * dpi)) : 0;
  // With width 2550, margin 300, two columns and a gutter of 75, each column gets (2550 - 600 -
  // 75) / 2 = 937 pixels.
  const int columnWidth = (page.width - 2 * margin - (columns - 1) * gutter) / columns;
  // Declared outside the column and line loops, so the text runs on from line to line and from one
  // column into the next.
  size_t at = 0;
  unsigned seed = style.seed;
  // A linear congruential generator whose unsigned overflow wraps by definition, so equal seeds
  // and styles repeat the same page. The result is in 0..span-1, taken from the upper bits because
  // the low ones repeat with short periods. The seed advances even when span is not positive.
  auto draw = [&seed](int span) {
    seed = seed * 1103515245u + 12345u;
    return span > 0 ? static_cast<int>((seed >> 16) % static_cast<unsigned>(span)) : 0;
  };
  for (int column = 0; column < columns; ++column) {
    const int left = margin + column * (columnWidth + gutter);
    const int right = columns > 1 ? left + columnWidth : page.width - margin;
    // The first baseline lies one step below the top margin. The last must leave half a step above
    // the lower half of the bottom margin, as room for descenders.
    for (int baseline = margin + lineStep; baseline + lineStep / 2 < page.height - margin / 2; baseline += lineStep) {
      long penX = left * 64L;
      bool first = true;
      while (true) {
        const Unit& u = units[at];
        long advance = 0;
        for (uint32_t cp : u.cps)
          if (FT_Load_Char(face, cp, FT_LOAD_NO_HINTING) == 0)
            advance += fixedAdvance > 0 ? fixedAdvance : face->glyph->advance.x;
        // Breaking leaves `at` unchanged, so the same unit opens the next line. The first unit of
        // a line is placed even when it is too wide; otherwise it would be refused on every line
        // and the text would never move on. A following space is not counted in the width.
        if (!first && penX + advance > static_cast<long>(right) * 64) break;
        first = false;
        for (uint32_t cp : u.cps) {
          if (FT_Load_Char(face, cp, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
          const FT_GlyphSlot g = face->glyph;
          // One draw per glyph, with both bounds included. The darkness has to stay within 0..255,
          // or the blend below would leave the byte range.
          const int ink = style.inkLow + draw(style.inkHigh - style.inkLow + 1);
          // Jitter 2 gives draw(5) - 2, a shift of -2 to 2 rows. Without jitter no number is
          // drawn, so switching it on also changes the ink values of later glyphs.
          const int lift = style.jitter > 0 ? draw(2 * style.jitter + 1) - style.jitter : 0;
          /* A fixed-pitch glyph stands in the middle of its cell. */
          const long centre = fixedAdvance > 0 ? (fixedAdvance - g->advance.x) / 2 : 0;
          // The pen counts in 1/64 pixel and is cut to whole pixels only here, so rounding does
          // not build up along the line. bitmap_top is measured upwards from the baseline, hence
          // the subtraction.
          const int x0 = static_cast<int>((penX + centre) >> 6) + g->bitmap_left, y0 = baseline - g->bitmap_top + lift;
          for (unsigned r = 0; r < g->bitmap.rows; ++r)
            for (unsigned c = 0; c < g->bitmap.width; ++c) {
              const int x = x0 + static_cast<int>(c), y = y0 + static_cast<int>(r);
              if (x < 0 || y < 0 || x >= page.width || y >= page.height) continue;
              // Rows are stepped by the bitmap's pitch, since it may differ from the width.
              const int cov = g->bitmap.buffer[static_cast<long>(r) * g->bitmap.pitch + c];
              uint8_t& px = page.pixels[static_cast<size_t>(y) * page.width + x];
              // Keeping the darker value stops the faint edge of one glyph from lightening its
              // neighbour where their boxes overlap. Coverage 128 with ink 235 darkens by 117 and
              // gives 138 on white.
              px = static_cast<uint8_t>(std::min<int>(px, 255 - cov * ink / 255));
            }
          penX += fixedAdvance > 0 ? fixedAdvance : g->advance.x;
        }
        if (u.space) penX += spaceAdvance;
        at = (at + 1) % units.size();
      }
    }
  }
  // The face belongs to the library, so it is released first.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return page;
}

// The simpler relative of AOScriptPage: one column, fixed ink of 235, leading 1.4 and no random
// variation, so the same arguments and font give the same page. It also returns a white page when
// the font cannot be opened.
AOGrayPage AOTextPage(const std::string& fontPath, double points, int dpi, double widthInches, double heightInches,
                      bool numbers) {
  AOGrayPage page;
  page.width = static_cast<int>(widthInches * dpi);
  page.height = static_cast<int>(heightInches * dpi);
  page.pixels.assign(static_cast<size_t>(page.width) * page.height, 255);
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return page;
  if (FT_New_Face(lib, fontPath.c_str(), 0, &face) != 0) {
    FT_Done_FreeType(lib);
    return page;
  }
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(points * 64)), static_cast<FT_UInt>(dpi),
                   static_cast<FT_UInt>(dpi));
  const double pixelsPerPoint = dpi / 72.0;
  const int lineStep = static_cast<int>(points * 1.4 * pixelsPerPoint);
  const int margin = std::min(dpi, page.width / 8);
  const std::string text = numbers ? kNumbers : kText;
  size_t at = 0;
  for (int baseline = margin + lineStep; baseline + lineStep / 2 < page.height - margin / 2; baseline += lineStep) {
    long penX = margin * 64;
    while (true) {
      /* The next word, and whether it fits the line. */
      size_t end = text.find(' ', at % text.size());
      const size_t start = at % text.size();
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(start, end - start);
      long advance = 0;
      for (char ch : word) {
        if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_NO_HINTING) == 0)
          advance += face->glyph->advance.x;
      }
      // The pen is already past the preceding space here. On a break `at` still points to this
      // word, which then opens the next line.
      if (penX + advance > static_cast<long>(page.width - margin) * 64) break;
      for (char ch : word) {
        if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = face->glyph;
        const int x0 = static_cast<int>(penX >> 6) + g->bitmap_left, y0 = baseline - g->bitmap_top;
        for (unsigned r = 0; r < g->bitmap.rows; ++r)
          for (unsigned c = 0; c < g->bitmap.width; ++c) {
            const int x = x0 + static_cast<int>(c), y = y0 + static_cast<int>(r);
            if (x < 0 || y < 0 || x >= page.width || y >= page.height) continue;
            const int cov = g->bitmap.buffer[static_cast<long>(r) * g->bitmap.pitch + c];
            uint8_t& px = page.pixels[static_cast<size_t>(y) * page.width + x];
            px = static_cast<uint8_t>(std::min<int>(px, 255 - cov * 235 / 255));
          }
        penX += g->advance.x;
      }
      // Loading the space replaces the contents of the face's single glyph slot, so this must come
      // after the word's last glyph has been copied to the page.
      FT_Load_Char(face, ' ', FT_LOAD_NO_HINTING);
      penX += face->glyph->advance.x;
      // Skips the space that ended the word. After the closing space this reaches the text's size
      // and the text starts again.
      at = end + 1;
      if (at >= text.size()) at = 0;
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return page;
}

// A page without text: two slow waves around mid-gray with noise of -10 to 10 for each pixel. The
// waves span 28 to 228, so values stay within 18 to 238. The seed advances once per pixel in row
// order, which makes the image repeatable.
AOGrayPage AOPhotoPage(int width, int height, unsigned seed) {
  AOGrayPage page;
  page.width = width;
  page.height = height;
  page.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const double v = 128 + 60 * std::sin(x * 0.013) * std::cos(y * 0.009) + 40 * std::sin((x + 2 * y) * 0.004);
      const int n = static_cast<int>((seed >> 16) % 21) - 10;
      page.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::clamp<int>(static_cast<int>(v) + n, 0, 255));
    }
  return page;
}

AOGrayPage AOTurnPage(const AOGrayPage& page, int quarterTurns) {
  // Brings negative and large counts into 0..3; -1 becomes 3, a quarter turn anticlockwise.
  const int q = ((quarterTurns % 4) + 4) % 4;
  AOGrayPage out;
  out.width = q % 2 ? page.height : page.width;
  out.height = q % 2 ? page.width : page.height;
  out.pixels.resize(page.pixels.size());
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      int nx = x, ny = y;
      // Clockwise with y downwards: on a page 4 wide and 3 high, the top left pixel (0, 0) goes to
      // (2, 0), the top right corner of the 3 wide result.
      if (q == 1) { nx = page.height - 1 - y; ny = x; }
      if (q == 2) { nx = page.width - 1 - x; ny = page.height - 1 - y; }
      if (q == 3) { nx = y; ny = page.width - 1 - x; }
      out.pixels[static_cast<size_t>(ny) * out.width + nx] = page.pixels[static_cast<size_t>(y) * page.width + x];
    }
  return out;
}

AOPageImage AOPageBits(const AOGrayPage& page, int bits) {
  AOPageImage img;
  img.width = page.width;
  img.height = page.height;
  img.bits = bits;
  // Rows are rounded up to whole bytes with no further padding: 10 pixels take 2 bytes at 1 bit
  // and 30 bytes at 24 bits.
  img.bytesPerLine = static_cast<uint32_t>((static_cast<uint64_t>(page.width) * bits + 7) / 8);
  // One-bit rows must start at zero because the loop only sets the bits of light pixels and clears
  // none.
  img.pixels.assign(static_cast<size_t>(img.bytesPerLine) * page.height, bits == 1 ? 0 : 255);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      const uint8_t g = page.pixels[static_cast<size_t>(y) * page.width + x];
      uint8_t* row = img.pixels.data() + static_cast<size_t>(y) * img.bytesPerLine;
      if (bits == 8) {
        row[x] = g;
      } else if (bits == 24) {
        /* Dark blue-black ink on warm paper. */
        row[3 * x] = static_cast<uint8_t>(g * 250 / 255);
        row[3 * x + 1] = static_cast<uint8_t>(g * 240 / 255);
        // White ground comes out as 250, 240, 240 and full black as 0, 0, 20; the added 20 leaves
        // the ink its blue tint.
        row[3 * x + 2] = static_cast<uint8_t>(std::min(255, g * 220 / 255 + 20));
      } else if (g >= 128) {
        // A set bit is white, and the leftmost pixel is the highest bit: x = 10 sets 0x20 in byte
        // 1.
        row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  return img;
}
