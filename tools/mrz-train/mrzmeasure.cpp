/*
 * mrzmeasure.cpp - the zone reader measured on degraded documents
 *
 *   Truth        the zone text, its fields and the reader's positions
 *   Measure      MRZMeasure, MRZMeasureSummary
 *
 * Each document is read through MachineReadableDetectionMain as the export
 * calls it; the work observer copies every position's best character, so the
 * per-character figure covers the cells the reader cut, not boxes drawn from
 * the truth.
 */
#include "mrzmeasure.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "recognition/mrddriver.h"
#include "recognition/mrdresult.h"

namespace {

// Indexed by the form number 0 to 3 that MeasureShard gets from i % 4. The perForm arrays and the
// names in MRZMeasureSummary use the same order, so a change here must be made there too.
const int kFormCodes[4] = {MRD_FORM_PASSPORT, MRD_FORM_VISA44, MRD_FORM_VISA36, MRD_FORM_IDCARD};

/* What the reader read at every position it reads, '\0' where it reads none. */
struct ZoneRead {
  // Stays false when the reader never called Observe for a document; MeasureShard then counts no
  // characters for it.
  bool seen = false;
  std::vector<std::string> lines;
  std::string split; /* the positions the networks split on, for the verbose lines */
};

// Where Put appends split positions, and the line number it prints with them. Observe sets both
// around its Put calls and clears the pointer at the end; they are plain globals, so two threads
// must not read at once.
ZoneRead* gPutTo = nullptr;
int gPutLine = 0;

// Copies n positions into the line starting at column at. The line must already be long enough,
// since characters are replaced and not appended.
void Put(std::string* line, int at, const MRDPosition* p, int n) {
  for (int i = 0; i < n; ++i) {
    (*line)[static_cast<size_t>(at + i)] = p[i].bestChar;
    if (gPutTo == nullptr || p[i].candCount < 2) continue;
    char buf[64];
    snprintf(buf, sizeof buf, " %d.%d:", gPutLine, at + i);
    gPutTo->split += buf;
    for (int k = 0; k < p[i].candCount && k < 6; ++k) {
      snprintf(buf, sizeof buf, "%c%d", p[i].candChars[k], p[i].candVotes[k]);
      gPutTo->split += buf;
    }
  }
}

// Runs as the reader's callback with the ZoneRead of the current document as context. Earlier
// contents are cleared first, so after several calls the last one stands. A form code that matches
// no branch leaves lines empty, which the size test in MeasureShard turns into no characters
// counted.
void Observe(const MRDWorkData* w, void* context) {
  ZoneRead* z = static_cast<ZoneRead*>(context);
  z->seen = true;
  z->lines.clear();
  z->split.clear();
  gPutTo = z;
  if (w->formCode == MRD_FORM_PASSPORT) {
    const MRDPassportFields& f = w->passport;
    std::string a(44, '\0'), b(44, '\0');
    gPutLine = 1;
    Put(&a, 2, f.issuingState, 3);
    Put(&a, 5, f.name, 39);
    gPutLine = 2;
    Put(&b, 0, f.documentNumber, 10);
    Put(&b, 10, f.nationality, 3);
    Put(&b, 13, f.birthDate, 7);
    Put(&b, 20, &f.sex, 1);
    Put(&b, 21, f.expiryDate, 7);
    // Fifteen positions: 14 of optional data and their check digit in column 42.
    Put(&b, 28, f.optionalData, 15);
    Put(&b, 43, &f.compositeCheck, 1);
    z->lines = {a, b};
  } else if (w->formCode == MRD_FORM_VISA44 || w->formCode == MRD_FORM_VISA36) {
    const MRDVisaFields& f = w->visa;
    // Any length other than 36 is taken as 44. The name then has 39 or 31 positions and the
    // optional data 16 or 8, so both lines are filled to their end.
    const int L = f.lineLength == 36 ? 36 : 44;
    std::string a(static_cast<size_t>(L), '\0'), b(static_cast<size_t>(L), '\0');
    gPutLine = 1;
    Put(&a, 2, f.issuingState, 3);
    Put(&a, 5, f.name, L - 5);
    gPutLine = 2;
    Put(&b, 0, f.documentNumber, 10);
    Put(&b, 10, f.nationality, 3);
    Put(&b, 13, f.birthDate, 7);
    Put(&b, 20, &f.sex, 1);
    Put(&b, 21, f.expiryDate, 7);
    Put(&b, 28, f.optionalData, L - 28);
    z->lines = {a, b};
  } else if (w->formCode == MRD_FORM_IDCARD) {
    const MRDIDCardFields& f = w->idcard;
    std::string a(30, '\0'), b(30, '\0'), c(30, '\0');
    gPutLine = 1;
    Put(&a, 0, f.documentCode, 2);
    Put(&a, 2, f.issuingState, 3);
    // Nine characters of the number and the check digit after them, unlike the truth in
    // MeasureShard, which compares the nine alone.
    Put(&a, 5, f.documentNumber, 10);
    Put(&a, 15, f.upperOptionalData, 15);
    gPutLine = 2;
    Put(&b, 0, f.birthDate, 7);
    Put(&b, 7, &f.sex, 1);
    Put(&b, 8, f.expiryDate, 7);
    Put(&b, 15, f.nationality, 3);
    Put(&b, 18, f.middleOptionalData, 11);
    Put(&b, 29, &f.compositeCheck, 1);
    gPutLine = 3;
    Put(&c, 0, f.name, 30);
    z->lines = {a, b, c};
  }
  gPutTo = nullptr;
}

// Copies the slot out bytewise because the offsets used here, such as 29 or 77, are not multiples
// of four; reading through a cast pointer could be a misaligned access.
MRDResultSlot SlotAt(const MRDResult& r, size_t offset) {
  MRDResultSlot s;
  memcpy(&s, reinterpret_cast<const uint8_t*>(&r) + offset, sizeof s);
  return s;
}

// Gives every reading of one field as its own string, so the result no longer depends on the
// reader's memory. A null item pointer or a count of zero gives an empty list.
std::vector<std::string> Texts(const MRDResult& r, size_t offset) {
  const MRDResultSlot s = SlotAt(r, offset);
  std::vector<std::string> out;
  for (int k = 0; k < s.Count && s.pItem != nullptr; ++k) {
    MRDResultItem item;
    memcpy(&item, s.pItem + k, sizeof item);
    out.emplace_back(item.pText, static_cast<size_t>(item.Length));
  }
  return out;
}

// Splits at each '<' and drops empty pieces, so filler at the end adds nothing: "ABC<<DEF<GHI<<<"
// gives ABC, DEF and GHI. The double '<' between primary and given names is not told apart from a
// single one.
std::vector<std::string> NameParts(const std::string& text) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    if (c == '<') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

/* Another issuing state and nationality in the zone (they enter no check
 * digit). */
void SetCountry(std::vector<std::string>* zone, int form, const std::string& code) {
  (*zone)[0].replace(2, 3, code);
  // The nationality sits at column 15 of the second line on an identity card and at column 10 on
  // the other forms. The code must have three characters, or the line changes its length.
  if (form == kMRZTD1)
    (*zone)[1].replace(15, 3, code);
  else
    (*zone)[1].replace(10, 3, code);
}

}  // namespace

namespace {

/* What a page went through, for the verbose lines. */
std::string Describe(const MRZPageSpec& s) {
  // Only degradations that are switched on are named. Keystone and curl are signed, hence the test
  // against zero; an ink level of 0 is a valid, darkest ink, so only negative values mean off.
  const MRZDegrade& d = s.degrade;
  char buf[256];
  snprintf(buf, sizeof buf, "%s skew %.1f blur %.1f noise %.0f", s.colour ? "colour" : "gray", s.skewDeg, s.blur,
           s.noise);
  std::string out = buf;
  auto add = [&](const char* name, double v) {
    snprintf(buf, sizeof buf, " %s %.2f", name, v);
    out += buf;
  };
  if (d.guilloche > 0) add("guilloche", d.guilloche);
  if (d.glare > 0) add("glare", d.glare);
  if (d.light > 0) add("light", d.light);
  if (d.perspective != 0) add("keystone", d.perspective);
  if (d.curl != 0) add("curl", d.curl);
  if (d.inkLevel >= 0) add("faint", d.inkLevel);
  if (d.embolden > 0) add("heavy", d.embolden);
  if (d.breaks > 0) add("broken", d.breaks);
  if (d.jpeg > 0) add("jpeg", d.jpeg);
  return out;
}

/* The documents i with i % shards == shard; verbose lines go to *log. */
MRZMeasureResult MeasureShard(const MRZFont& font, const MRZMeasureOptions& o, int shard, int shards,
                              std::string* log) {
  MRZMeasureResult res;
  // One generator serves all documents, and every shard starts it from the same seed. Document i
  // is therefore the same whatever the number of jobs.
  MRZRandom rng(o.seed);
  ZoneRead zr;
  for (int i = 0; i < o.count; ++i) {
    const int form = i % 4;
    MRZPageSpec spec = MRZDegradedSpec(form, &rng);
    std::vector<std::string> zone = MRZRandomZone(form, &rng);
    // Drawn before the two skips below, like the spec and the zone. Moving a skip above any of
    // these draws would change all later documents. MRZMakePage uses a generator of its own seeded
    // from the spec, so leaving out the page does no such harm.
    if (rng.Uniform() < o.germanShare) SetCountry(&zone, form, "D<<");
    if (o.only >= 0 && i != o.only) continue;
    if (i % shards != shard) continue;
    const MRZPage page = MRZMakePage(font, spec, zone);
    if (!o.dumpPath.empty()) {
      FILE* f = fopen(o.dumpPath.c_str(), "wb");
      if (f != nullptr) {
        fprintf(f, "P%d\n%d %d\n255\n", page.bpp == 3 ? 6 : 5, page.width, page.height);
        fwrite(page.pixels.data(), 1, page.pixels.size(), f);
        fclose(f);
      }
    }
    MRDResult r;
    memset(&r, 0, sizeof r);
    MRDDataInitialize(&r);
    // Cleared for each document, otherwise one where no zone is found would show the lines of the
    // document before.
    zr = ZoneRead();
    // Adding 0.5 rounds to the nearest whole number: a page of 203.7 dpi with factor 1.0 is told
    // as 204, with factor 0.5 as 102.
    const int told = static_cast<int>(spec.dpi * o.toldFactor + 0.5);
    const int rc = MachineReadableDetectionWatched(reinterpret_cast<const char*>(page.pixels.data()), page.width,
                                                   page.height, static_cast<uint16_t>(told),
                                                   static_cast<uint8_t>(page.bpp == 3 ? 4 : 2), &r, Observe, &zr);
    ++res.documents;
    ++res.perForm[form];
    int32_t formCode = 0;
    memcpy(&formCode, reinterpret_cast<const uint8_t*>(&r) + 13, 4);
    const bool formOk = rc == 0 && formCode == kFormCodes[form];
    res.formRight += formOk;

    /* Fields: (slot offset, truth). */
    const std::string& a = zone[0];
    const std::string& b = zone[1];
    std::vector<std::pair<size_t, std::string>> fields;
    if (form == kMRZTD1) {
      // Truth leaves out the check digits: the birth date is columns 0 to 5 although column 6
      // belongs to it. The document number is looked up in slot 125 here and in slot 29 for the
      // other forms.
      fields = {{77, a.substr(2, 3)},  {125, a.substr(5, 9)}, {101, a.substr(15, 15)}, {41, b.substr(0, 6)},
                {53, b.substr(7, 1)},  {65, b.substr(8, 6)},  {89, b.substr(15, 3)},   {113, b.substr(18, 11)},
                {137, b}};
    } else {
      const size_t L = static_cast<size_t>(MRZLineLength(form));
      fields = {{77, a.substr(2, 3)}, {29, b.substr(0, 9)},  {89, b.substr(10, 3)}, {41, b.substr(13, 6)},
                {53, b.substr(20, 1)}, {65, b.substr(21, 6)},
                {113, form == kMRZTD3 ? b.substr(28, 14) : b.substr(28, L - 28)}};
      if (form == kMRZTD3) fields.push_back({137, b});
    }
    bool whole = formOk, wrongChecked = false;
    int64_t results = 1;
    std::string why;
    for (const auto& f : fields) {
      const std::vector<std::string> t = Texts(r, f.first);
      const bool checked = f.first == 29 || f.first == 125 || f.first == 41 || f.first == 65 || f.first == 137;
      if (formOk && checked && t.size() == 1 && t[0] != f.second) wrongChecked = true;
      if (t.size() != 1 || t[0] != f.second) {
        whole = false;
        char buf[128];
        // Each entry is offset, item count, then '=' or 'x' for the first item. " [65:2=]" means
        // two readings with the right one first, " [41:1x880112]" one wrong reading and its text,
        // " [29:0]" none at all.
        snprintf(buf, sizeof buf, " [%zu:%zu%s%s]", f.first, t.size(), t.empty() ? "" : (t[0] == f.second ? "=" : "x"),
                 t.size() == 1 && t[0] != f.second ? t[0].c_str() : "");
        why += buf;
      }
      if (form == kMRZTD3 || form == kMRZTD1) {
        if (f.first == 137) results = static_cast<int64_t>(t.size());
      } else {
        // Visas have no whole-line item, so the combinations are counted: two readings of the
        // number and three of the birth date make 6. One field without a reading makes the product
        // 0.
        results *= static_cast<int64_t>(t.size());
      }
    }
    // A document with no form or the wrong one counts neither as one result nor as several.
    if (!formOk) results = 0;
    res.results += results;
    res.oneResult += results == 1;
    res.oneResultPerForm[form] += results == 1;
    res.several += results > 1;
    res.whole += whole;
    res.confidentWrong += wrongChecked;
    res.wholePerForm[form] += whole;

    /* Names: every component, one reading each. */
    if (formOk) {
      const std::string nameText = form == kMRZTD1 ? zone[2] : zone[0].substr(5);
      const std::vector<std::string> truth = NameParts(nameText);
      MRDNameSlot ns;
      memcpy(&ns, reinterpret_cast<const uint8_t*>(&r) + 17, sizeof ns);
      // The loop below follows pEntry only when the counts agree, so it never runs past the truth.
      bool ok = ns.Count == static_cast<int32_t>(truth.size());
      for (int c = 0; ok && c < ns.Count; ++c) {
        MRDNameEntry e;
        memcpy(&e, ns.pEntry + c, sizeof e);
        MRDResultItem item;
        if (e.Count != 1 || e.pItem == nullptr) {
          ok = false;
          break;
        }
        memcpy(&item, e.pItem, sizeof item);
        ok = std::string(item.pText, static_cast<size_t>(item.Length)) == truth[static_cast<size_t>(c)];
      }
      res.namesRight += ok;
    }

    /* Characters of the positions read. */
    if (formOk && zr.seen && zr.lines.size() == zone.size()) {
      for (size_t l = 0; l < zone.size(); ++l)
        for (size_t k = 0; k < zone[l].size() && k < zr.lines[l].size(); ++k) {
          // Columns the reader does not read are left out of both figures. A passport thus gives
          // at most 42 + 44 = 86 characters.
          if (zr.lines[l][k] == '\0') continue;
          ++res.chars;
          ++res.charsPerForm[form];
          res.charsRight += zr.lines[l][k] == zone[l][k];
          res.charsRightPerForm[form] += zr.lines[l][k] == zone[l][k];
        }
    }
    if (o.verbose && !whole) {
      /* Stage: no zone or no form, wrong form, several results, fields. */
      const char* stage = rc != 0 ? "nozone" : (!formOk ? "wrongform" : (results > 1 ? "several" : "fields"));
      char buf[512];
      snprintf(buf, sizeof buf, "doc %d form %d stage %s dpi %.0f turn %d rc %d code %d results %lld%s | %s\n", i,
               form, stage, spec.dpi, spec.turn, rc, formCode, static_cast<long long>(results), why.c_str(),
               Describe(spec).c_str());
      *log += buf;
      for (size_t l = 0; l < zone.size(); ++l) {
        std::string got = l < zr.lines.size() ? zr.lines[l] : std::string();
        // Besides keeping the columns aligned under the truth, this is needed because the log is
        // printed with fputs, which would stop at the first '\0'.
        for (char& c : got)
          if (c == '\0') c = ' ';
        *log += "   " + zone[l] + "\n   " + got + "\n";
      }
      if (!zr.split.empty()) *log += "   split:" + zr.split + "\n";
    }
    // Must come after the last use of r, whose slots point into memory the reader allocated.
    MRDFreeMemory(&r);
  }
  return res;
}

// Sums field by field. A counter added to MRZMeasureResult needs a line here, or it is lost as
// soon as more than one job runs.
void Add(MRZMeasureResult* to, const MRZMeasureResult& r) {
  to->documents += r.documents;
  to->formRight += r.formRight;
  to->whole += r.whole;
  to->oneResult += r.oneResult;
  to->several += r.several;
  to->results += r.results;
  to->namesRight += r.namesRight;
  to->confidentWrong += r.confidentWrong;
  to->chars += r.chars;
  to->charsRight += r.charsRight;
  for (int f = 0; f < 4; ++f) {
    to->perForm[f] += r.perForm[f];
    to->wholePerForm[f] += r.wholePerForm[f];
    to->oneResultPerForm[f] += r.oneResultPerForm[f];
    to->charsPerForm[f] += r.charsPerForm[f];
    to->charsRightPerForm[f] += r.charsRightPerForm[f];
  }
}

// Loops because one write to a pipe may take fewer bytes than offered. With n equal to 0 it
// succeeds at once, which covers an empty log.
bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t k = write(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t k = read(fd, p, n);
    // A return of 0 is the end of the pipe: the child ended before it had sent everything.
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

}  // namespace

MRZMeasureResult MRZMeasure(const MRZFont& font, const MRZMeasureOptions& o) {
  // A single chosen document needs no split, and zero or negative job counts become 1.
  const int jobs = o.only >= 0 ? 1 : std::max(1, o.jobs);
  MRZMeasureResult total;
  std::string log;
  if (jobs == 1) {
    total = MeasureShard(font, o, 0, 1, &log);
    fputs(log.c_str(), stderr);
    return total;
  }
  /* The reader's networks are process-wide and unlocked: every shard reads
   * in a process of its own and hands its figures and lines back through a
   * pipe. */
  std::vector<int> fds;
  std::vector<pid_t> pids;
  for (int k = 0; k < jobs; ++k) {
    int fd[2];
    if (pipe(fd) != 0) break;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fd[0]);
      std::string mine;
      // Shards interleave: with 4 jobs, shard 1 reads documents 1, 5, 9 and so on, all of form 1
      // because the form is also i % 4.
      const MRZMeasureResult r = MeasureShard(font, o, k, jobs, &mine);
      const uint64_t n = mine.size();
      // Figures, text length, text: the parent reads in exactly this order. The result can be sent
      // as raw bytes because it holds only numbers and both ends are the same program.
      const bool ok = WriteAll(fd[1], &r, sizeof r) && WriteAll(fd[1], &n, sizeof n) && WriteAll(fd[1], mine.data(), n);
      // _exit leaves out the exit handlers and the flushing of stdio buffers inherited from the
      // parent, whose pending output would otherwise appear twice.
      _exit(ok ? 0 : 1);
    }
    // The parent must drop its write end, or ReadAll would never see the end of the pipe after a
    // child died. Doing it before the next fork also keeps later children from holding it open.
    close(fd[1]);
    if (pid < 0) {
      close(fd[0]);
      break;
    }
    fds.push_back(fd[0]);
    pids.push_back(pid);
  }
  // Pipes are drained in shard order, so the log is grouped by shard. A later child whose pipe
  // fills up simply waits for its turn.
  for (size_t k = 0; k < fds.size(); ++k) {
    MRZMeasureResult r;
    uint64_t n = 0;
    if (ReadAll(fds[k], &r, sizeof r) && ReadAll(fds[k], &n, sizeof n)) {
      std::string mine(static_cast<size_t>(n), '\0');
      if (n == 0 || ReadAll(fds[k], &mine[0], static_cast<size_t>(n))) log += mine;
      Add(&total, r);
    }
    close(fds[k]);
    int status = 0;
    // Waiting comes after reading: a child blocked on a full pipe could not exit, and both sides
    // would wait forever.
    waitpid(pids[k], &status, 0);
  }
  fputs(log.c_str(), stderr);
  return total;
}

std::string MRZMeasureSummary(const MRZMeasureResult& r) {
  char buf[1024];
  // The divisor is at least 1, so a run without documents prints zeros. As a double it also keeps
  // the fractions: 150 of 200 gives 0.750.
  const double n = r.documents > 0 ? r.documents : 1;
  snprintf(buf, sizeof buf,
           "documents %d: form right %.3f, read whole %.3f (TD3 %d/%d, MRV-A %d/%d, MRV-B %d/%d, TD1 %d/%d), "
           "one result %.3f, several %.3f, results per document %.2f, names right %.3f, characters %.4f of %lld, "
           "a checked field read wrong %d",
           r.documents, r.formRight / n, r.whole / n, r.wholePerForm[0], r.perForm[0], r.wholePerForm[1],
           r.perForm[1], r.wholePerForm[2], r.perForm[2], r.wholePerForm[3], r.perForm[3], r.oneResult / n,
           r.several / n, static_cast<double>(r.results) / n, r.namesRight / n,
           r.chars > 0 ? static_cast<double>(r.charsRight) / static_cast<double>(r.chars) : 0.0,
           static_cast<long long>(r.chars), r.confidentWrong);
  std::string out = buf;
  const char* names[4] = {"TD3", "MRV-A", "MRV-B", "TD1"};
  out += "; one result per form";
  for (int f = 0; f < 4; ++f) {
    snprintf(buf, sizeof buf, " %s %d/%d", names[f], r.oneResultPerForm[f], r.perForm[f]);
    out += buf;
  }
  out += "; characters per form";
  for (int f = 0; f < 4; ++f) {
    snprintf(buf, sizeof buf, " %s %.4f", names[f],
             r.charsPerForm[f] > 0 ? static_cast<double>(r.charsRightPerForm[f]) / static_cast<double>(r.charsPerForm[f])
                                   : 0.0);
    out += buf;
  }
  return out;
}
