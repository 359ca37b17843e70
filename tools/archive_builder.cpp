/*
 * Turns an ArchivePlan into the bytes of a beta archive or of its v150 counterpart. Both builders
 * lay out the sample area first, through sampleArea and appendRecord, because the words ahead of
 * it need the record positions that pass yields. They then write header, IDs, samples and Foley
 * entries in that order, taking sizes and offsets from those positions. The rest supplies
 * repeatable plans and filler bytes, reads or patches single words, and moves whole byte vectors
 * to and from disk.
 */
#include "archive_builder.h"

#include <cstdio>

namespace {

// Low byte first whatever the host's byte order, so 0x130 becomes 30 01 00 00.
void appendWord(Bytes& out, uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>(word >> shift));
}

void appendBytes(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

bool isV130(const ArchivePlan& plan) { return plan.version == 0x130; }

// A whole record in its beta form, or with `upgraded` in its v150 form.
void appendRecord(Bytes& out, const RecordPlan& r, bool upgraded) {
  // Only format code 100 changes on upgrade: it becomes 110 and gains a flag word, which its size
  // word must count. The first sample record goes from size word 1000 to 1004, and from 32 + 50 =
  // 82 bytes to 86.
  bool old = r.formatCode == 100;
  uint32_t formatCode = old && upgraded ? 110 : r.formatCode;
  uint32_t sizeWord = old && upgraded ? r.sizeWord + 4 : r.sizeWord;
  appendWord(out, r.opaque[0]);
  appendWord(out, formatCode);
  appendWord(out, sizeWord);
  appendWord(out, r.opaque[1]);
  appendWord(out, static_cast<uint32_t>(r.data.size()));
  appendWord(out, r.opaque[2]);
  appendWord(out, r.opaque[3]);
  appendWord(out, r.opaque[4]);
  if (old && !upgraded) {
    appendBytes(out, r.data);
    return;
  }
  // A code 100 record gets here only when upgraded, and its flag is then zero whatever the plan
  // says, so no extension follows.
  uint32_t flag = old ? 0 : r.extensionFlag;
  appendWord(out, flag);
  if (flag != 0) {
    appendWord(out, static_cast<uint32_t>(r.extension.size()));
    appendBytes(out, r.extension);
  }
  appendBytes(out, r.data);
}

// Must agree with the words buildBetaArchive writes per ID, four for v130 and six otherwise, or
// every record offset shifts.
uint32_t idEntrySize(const ArchivePlan& plan) {
  return isV130(plan) ? 16 : 24;
}

void appendFoley(Bytes& out, const FoleyPlan& f, bool withTails) {
  appendBytes(out, f.head);
  for (int t = 0; t < 3; ++t) {
    appendBytes(out, f.tables[t]);
    if (withTails) appendWord(out, f.tailWords[t]);
  }
}

// Six words, the 24 bytes that the offset calculations start from. The version is passed
// separately because the v150 form differs from plan.version.
void appendHeader(Bytes& out, uint32_t version, const ArchivePlan& plan,
                  uint32_t idTableOffset, uint32_t foleyTableOffset) {
  appendWord(out, version);
  appendWord(out, static_cast<uint32_t>(plan.records.size()));
  appendWord(out, idTableOffset);
  appendWord(out, static_cast<uint32_t>(plan.foley.size()));
  appendWord(out, foleyTableOffset);
  appendWord(out, static_cast<uint32_t>(plan.ids.size()));
}

// An archive without IDs still needs the word at idTableOffset + 4 that
// locates the sample area: the table offset then points into the padding,
// whose last word holds the sample area's start.
bool hasLocatorInPadding(const ArchivePlan& plan) {
  return plan.ids.empty() && plan.paddingBeforeIds >= 8;
}

uint32_t idTableOffset(const ArchivePlan& plan) {
  return 24 + plan.paddingBeforeIds - (hasLocatorInPadding(plan) ? 8 : 0);
}

// The sample area in beta (or, `upgraded`, v150) form, with the position of
// every record in the archive and one past the last.
Bytes sampleArea(const ArchivePlan& plan, bool upgraded, uint32_t start,
                 std::vector<uint32_t>* offsets) {
  Bytes area;
  for (const RecordPlan& r : plan.records) {
    offsets->push_back(start + static_cast<uint32_t>(area.size()));
    appendRecord(area, r, upgraded);
  }
  // The extra end entry lets callers get any record's size as offsets[i + 1] - offsets[i], the
  // last one included, and gives offsets[0] a value even without records.
  offsets->push_back(start + static_cast<uint32_t>(area.size()));
  return area;
}

// For the sample plan as v140 this is 24 + 8 + 5 * 24 = 152; as v130 it is 24 + 8 + 5 * 16 = 112.
uint32_t betaSampleAreaStart(const ArchivePlan& plan) {
  return static_cast<uint32_t>(24 + plan.paddingBeforeIds +
                               plan.ids.size() * idEntrySize(plan));
}

}  // namespace

// Lays out the whole sample area on each call. An index equal to the record count gives the end of
// the area; anything larger is out of bounds.
uint32_t betaRecordOffset(const ArchivePlan& plan, size_t index) {
  std::vector<uint32_t> offsets;
  sampleArea(plan, false, betaSampleAreaStart(plan), &offsets);
  return offsets[index];
}

Bytes buildBetaArchive(const ArchivePlan& plan) {
  Bytes out;
  appendHeader(out, plan.version, plan, idTableOffset(plan),
               plan.foleyTableOffsetWord);
  out.resize(out.size() + plan.paddingBeforeIds, 0xEE);
  std::vector<uint32_t> offsets;
  Bytes samples = sampleArea(plan, false, betaSampleAreaStart(plan), &offsets);
  // Must run while the padding is still the end of `out`. With 8 bytes of padding the table offset
  // is 24 and this word lands at 28, which is table offset + 4.
  if (hasLocatorInPadding(plan)) putWord(out, out.size() - 4, offsets[0]);
  for (const IdPlan& id : plan.ids) {
    appendWord(out, id.soundId);
    if (id.record >= 0) {
      // The record index is not checked here, so it must be below the record count.
      appendWord(out, offsets[id.record]);
      appendWord(out, offsets[id.record + 1] - offsets[id.record]);
    } else {
      appendWord(out, id.offset);
      appendWord(out, id.size);
    }
    appendWord(out, id.legacyWord);
    if (!isV130(plan)) {
      appendWord(out, id.extraWord1);
      appendWord(out, id.extraWord2);
    }
  }
  appendBytes(out, samples);
  for (const FoleyPlan& f : plan.foley) appendFoley(out, f, !isV130(plan));
  return out;
}

Bytes buildV150Archive(const ArchivePlan& plan) {
  // No padding is carried over. Each ID takes 56 bytes: five words plus a 36-byte copy of its
  // record's head.
  uint32_t start = static_cast<uint32_t>(24 + 56 * plan.ids.size());
  std::vector<uint32_t> offsets;
  Bytes samples = sampleArea(plan, true, start, &offsets);

  Bytes out;
  appendHeader(out, 0x150, plan, idTableOffset(plan), offsets.back());
  for (const IdPlan& id : plan.ids) {
    appendWord(out, id.soundId);
    bool matched = id.record >= 0;
    appendWord(out, matched ? offsets[id.record] : id.offset);
    appendWord(out, matched ? offsets[id.record + 1] - offsets[id.record]
                            : id.size);
    // A v130 archive stores neither extra word, so its upgraded form has zeros even if the plan
    // sets them.
    appendWord(out, isV130(plan) ? 0 : id.extraWord1);
    appendWord(out, isV130(plan) ? 0 : id.extraWord2);
    if (matched) {
      // Offsets count from the start of the archive, so `start` comes off to index `samples`. The
      // 36 bytes are eight header words and the flag word, which every upgraded record has, even
      // one without data.
      size_t head = offsets[id.record] - start;
      out.insert(out.end(), samples.begin() + head, samples.begin() + head + 36);
    } else {
      out.resize(out.size() + 36, 0);
    }
  }
  appendBytes(out, samples);
  for (const FoleyPlan& f : plan.foley) {
    FoleyPlan upgraded = f;
    // v130 Foley entries are written without tail words, so the plan's values must not show up in
    // the upgraded form.
    if (isV130(plan)) upgraded.tailWords[0] = upgraded.tailWords[1] =
        upgraded.tailWords[2] = 0;
    appendFoley(out, upgraded, true);
  }
  return out;
}

Bytes patternBytes(size_t count, uint32_t seed) {
  Bytes out(count);
  // Unsigned arithmetic wraps, so a seed gives the same bytes on every platform. The loop takes
  // bits 16 to 23 because the low bits of such a generator repeat quickly.
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345;
    out[i] = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

ArchivePlan sampleArchivePlan(uint32_t version) {
  ArchivePlan plan;
  plan.version = version;
  plan.paddingBeforeIds = 8;

  RecordPlan oldRecord;  // no flag word in the source
  oldRecord.formatCode = 100;
  oldRecord.sizeWord = 1000;
  oldRecord.opaque[0] = 0x11111111;
  oldRecord.opaque[4] = 0x77777777;
  oldRecord.data = patternBytes(50, 1);

  RecordPlan plain;
  plain.sizeWord = 2000;
  plain.opaque[1] = 0x33333333;
  plain.data = patternBytes(33, 2);

  RecordPlan extended;
  extended.formatCode = 101;  // any code but 100 has the flag word
  extended.sizeWord = 3000;
  extended.extensionFlag = 0x80000000;
  extended.extension = patternBytes(7, 3);
  extended.data = patternBytes(20, 4);

  // No data at all: 32 bytes in beta form, 36 once upgraded.
  RecordPlan empty;
  empty.formatCode = 100;

  plan.records = {oldRecord, plain, extended, empty};

  IdPlan id;
  id.soundId = 0xA0000001;
  id.legacyWord = 0xDEADBEEF;
  id.extraWord1 = 0x01020304;
  id.extraWord2 = 0x05060708;
  // The order is deliberately uneven: record 2 is named twice and ahead of record 1, while the
  // first ID still names record 0.
  for (int record : {0, 2, 1, 2, 3}) {
    id.record = record;
    plan.ids.push_back(id);
    ++id.soundId;
    ++id.extraWord1;
  }

  for (uint32_t e = 0; e < 2; ++e) {
    FoleyPlan foley;
    foley.head = patternBytes(32, 10 + e);
    for (uint32_t t = 0; t < 3; ++t) {
      foley.tables[t] = patternBytes(36, 20 + 3 * e + t);
      foley.tailWords[t] = 0xCAFE0000 + 3 * e + t;
    }
    plan.foley.push_back(foley);
  }
  return plan;
}

// Overwrites four bytes in place and never grows the vector, so offset + 4 must not exceed its
// size.
void putWord(Bytes& bytes, size_t offset, uint32_t word) {
  for (int i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

uint32_t getWord(const Bytes& bytes, size_t offset) {
  uint32_t word = 0;
  for (int i = 3; i >= 0; --i) word = word << 8 | bytes[offset + i];
  return word;
}

bool writeFileBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // fwrite returns 0 for a zero-sized item, so an empty vector has to count as success separately.
  bool ok = bytes.empty() || fwrite(bytes.data(), bytes.size(), 1, f) == 1;
  // fclose comes first so that it runs even after a failed write; buffered data may only fail to
  // reach the disk at this point.
  return fclose(f) == 0 && ok;
}

bool readFileBytes(const std::string& path, Bytes* bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  // Cleared only once the file is open, so a failed open leaves the caller's bytes alone. A read
  // error later leaves the part read so far.
  bytes->clear();
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + n);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and must
  // be asked before the file is closed.
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}
