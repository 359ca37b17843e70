/*
 * Checks the first steps a run takes with an archive: accepting its name, opening it, reading its
 * header and refusing versions it does not convert. The name and version checks are plain
 * functions driven by tables of cases. The others need a file on disk, opened with openSource
 * before readSourceHeader fills in the header and layout. The last test covers the bounds checks
 * and the wording that goes with them, against a file of exactly 100 bytes.
 */
#include "migration/source.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

TEST(Source, OnlyALowerCaseZkrExtensionIsAnArchive) {
  const struct {
    const char* path;
    bool archive;
  } cases[] = {
      {"music.zkr", true},      {".zkr", true},       {"a/b.c.zkr", true},
      {"music.ZKR", false},     {"music.Zkr", false}, {"zkr", false},
      {"music.zkr.bak", false}, {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.archive, hasArchiveExtension(c.path)) << c.path;
}

// Only 0x150 itself and values below 0x130 are refused. 0x12F and 0x130 pin the lower edge, while
// 0x151 and 0xFFFFFFFF show there is no upper limit.
TEST(Source, TheVersionGateRefusesV150AndWhatCameBeforeV130) {
  const struct {
    uint32_t version;
    const char* refusal;
  } cases[] = {
      {0x150, "File is already v150! No need to update it!"},
      {0x12F, "File version is earlier than v130! Can't be processed!"},
      {0, "File version is earlier than v130! Can't be processed!"},
      {0x130, nullptr},
      {0x140, nullptr},
      {0x151, nullptr},
      {0xFFFFFFFF, nullptr},
  };
  for (const auto& c : cases) {
    const char* refusal = versionRefusal(c.version);
    // Null means no refusal. It becomes an empty string here because std::string cannot be built
    // from null, and comparing the raw pointers would compare addresses, not text.
    EXPECT_EQ(std::string(c.refusal ? c.refusal : ""),
              std::string(refusal ? refusal : ""))
        << std::hex << c.version;
  }
}

// The header is read whole or not at all, and a file too short for it is
// told with the bytes it has.
TEST(Source, TheHeaderIsReadAndAShortFileNamed) {
  ScratchDir dir;
  const Bytes archive = buildBetaArchive(sampleArchivePlan(0x130));
  ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), archive));
  Source source;
  ASSERT_TRUE(openSource(dir.file("a.zkr"), &source).ok());
  ASSERT_TRUE(readSourceHeader(&source).ok());
  EXPECT_EQ(0x130u, source.header.version);
  ASSERT_NE(nullptr, source.layout);
  EXPECT_EQ(kIdEntrySize130, source.layout->idEntrySize);

  // One byte short of the header. Opening still succeeds; the shortage is reported only when the
  // header is read.
  ASSERT_TRUE(writeFileBytes(dir.file("short.zkr"),
                             Bytes(archive.begin(), archive.begin() + 23)));
  Source cut;
  ASSERT_TRUE(openSource(dir.file("short.zkr"), &cut).ok());
  Status status = readSourceHeader(&cut);
  EXPECT_EQ(Status::kTruncated, status.kind);
  EXPECT_EQ(dir.file("short.zkr") +
                " ends inside its 24-byte main header: it needs 24 bytes at "
                "offset 0, only 23 remain",
            status.message);
}

// What the source lacks, counted from the file's real length, also from an
// offset past its end.
TEST(Source, ShortfallsAreCountedFromTheFilesLength) {
  ScratchDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), Bytes(100, 0)));
  Source source;
  ASSERT_TRUE(openSource(dir.file("a.zkr"), &source).ok());
  EXPECT_TRUE(sourceHolds(source, 0, 100));
  // An empty piece fits exactly at the end, but not at 101: a zero count does not excuse an offset
  // past the end.
  EXPECT_TRUE(sourceHolds(source, 100, 0));
  EXPECT_FALSE(sourceHolds(source, 90, 11));
  EXPECT_FALSE(sourceHolds(source, 101, 0));
  EXPECT_EQ(
      "ends inside the piece: it needs 11 bytes at offset 90, only 10 "
      "remain",
      endsInside(source, 90, 11, "the piece"));
  // A file cut before the piece begins has no offset there to name.
  EXPECT_EQ("ends 100 bytes before the piece, which needs 4 bytes",
            endsInside(source, 200, 4, "the piece"));
  EXPECT_EQ("ends 1 byte before the piece, which needs 4 bytes",
            endsInside(source, 101, 4, "the piece"));
  // Offset 100 equals the length, so it still counts as inside, with 0 bytes left; the "before"
  // wording starts at 101.
  EXPECT_EQ("ends inside the piece: it needs 4 bytes at offset 100, only 0 "
            "remain",
            endsInside(source, 100, 4, "the piece"));
  // From offset 20, 100 - 20 = 80 bytes remain, room for 80 / 40 = 2 entries.
  EXPECT_TRUE(sourceCouldHold(source, 2, 40, 20));
  EXPECT_FALSE(sourceCouldHold(source, 3, 40, 20));
  EXPECT_EQ(
      "claims 3 entries, but the 80 bytes from offset 20 to its end "
      "hold at most 2",
      claimsTooMany(source, 3, 40, 20, "entries"));
  // Ten bytes cannot hold even one 40-byte entry, so the text says "none" instead of "at most 0".
  EXPECT_EQ(
      "claims 3 entries, but the 10 bytes from offset 90 to its end hold "
      "none",
      claimsTooMany(source, 3, 40, 90, "entries"));
  EXPECT_EQ(
      "claims 3 entries, which would begin past its end (it is 100 bytes "
      "long)",
      claimsTooMany(source, 3, 40, 5000, "entries"));
}

}  // namespace
