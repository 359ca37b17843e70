#include "migration/assemble_archive.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// The ID entries copy the heads the body pass kept: what the body file
// holds by the time of the ID pass does not reach them. Here another
// program overwrites the body with zeros between the passes; the ID table
// still comes out as it should, and only the appended body shows the zeros.
TEST(AssembleArchive, TheIdTableTakesTheHeadsFromTheBodyPassNotTheBodyFile) {
  ScratchDir dir;
  ArchivePlan archive = sampleArchivePlan(0x140);
  ASSERT_TRUE(writeFileBytes(dir.file("a.zkr"), buildBetaArchive(archive)));
  Source source;
  ASSERT_TRUE(openSource(dir.file("a.zkr"), &source).ok());
  ASSERT_TRUE(readSourceHeader(&source).ok());
  BodyPlan plan;
  ASSERT_TRUE(planBody(source, &plan).ok());
  WorkFile body(dir.file("a.tmp")), output(dir.file("a.new"));
  ASSERT_TRUE(body.create(source.file).ok());
  QuietObserver quiet;
  ConvertedBody converted;
  ASSERT_TRUE(
      convertBody(source, plan, body.file(), FastPaths(), quiet, &converted)
          .ok());
  const Bytes zeros(body.file().length(), 0);
  ASSERT_TRUE(body.file().writeAt(0, zeros.data(), zeros.size()).ok());

  Status status = assembleArchive(source, plan, converted, body.file(), &output,
                                  FastPaths(), quiet);
  ASSERT_TRUE(status.ok()) << status.message;

  Bytes expected = buildV150Archive(archive);
  const size_t tableEnd = static_cast<size_t>(plan.v150SampleAreaStart);
  std::copy(zeros.begin(), zeros.end(), expected.begin() + tableEnd);
  EXPECT_EQ(expected, readFileOrDie(output.path()));
}

}  // namespace
