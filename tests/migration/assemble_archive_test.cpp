#include "migration/assemble_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "test_support.h"

namespace {

// An archive built from `plan`, its body converted into a.tmp as a run
// does, ready for the assembly.
struct BodyConverted {
  ScratchDir dir;
  Source source;
  BodyPlan plan;
  WorkFile body{dir.file("a.tmp")};
  WorkFile output{dir.file("a.new")};
  ConvertedBody converted;
  QuietObserver quiet;

  explicit BodyConverted(const ArchivePlan& archive) {
    EXPECT_TRUE(writeFileBytes(dir.file("a.zkr"), buildBetaArchive(archive)));
    EXPECT_TRUE(openSource(dir.file("a.zkr"), &source).ok());
    EXPECT_TRUE(readSourceHeader(&source).ok());
    EXPECT_TRUE(planBody(source, &plan).ok());
    EXPECT_TRUE(body.create(source.file).ok());
    Status status =
        convertBody(source, plan, body.file(), FastPaths(), quiet, &converted);
    EXPECT_TRUE(status.ok()) << status.message;
  }

  Status assemble() {
    return assembleArchive(source, plan, converted, &body, &output, {},
                           FastPaths(), quiet);
  }
};

// The body file becomes the archive: the header and the ID table go into
// the room before the body, and the file takes the output's name, still
// open and the run's.
TEST(AssembleArchive, TheBodyFileBecomesTheArchiveUnderTheOutputsName) {
  for (uint32_t version : {0x130u, 0x140u}) {
    SCOPED_TRACE(version);
    ArchivePlan archive = sampleArchivePlan(version);
    BodyConverted run(archive);
    const FileIdentity body = run.body.file().identity();

    Status status = run.assemble();
    ASSERT_TRUE(status.ok()) << status.message;

    EXPECT_EQ(buildV150Archive(archive), readFileOrDie(run.output.path()));
    FileIdentity output;
    ASSERT_TRUE(identityOfPath(run.output.path(), &output).ok());
    EXPECT_TRUE(sameFile(body, output)) << "the body was copied";
    EXPECT_EQ((std::set<std::string>{"a.new", "a.zkr"}), run.dir.names());
    EXPECT_TRUE(run.output.file().isOpen());
    EXPECT_EQ(run.output.path(), run.output.file().path());
    EXPECT_FALSE(run.body.file().isOpen());
    // Dropped unfinished, the output goes as the body would have.
    EXPECT_TRUE(run.output.discard().ok());
    EXPECT_EQ(std::set<std::string>{"a.zkr"}, run.dir.names());
  }
}

// The ID entries copy the heads the body pass kept: what the body file
// holds by the time of the ID pass does not reach them. Here another
// program overwrites the body with zeros between the passes; the ID table
// still comes out as it should, and only the body shows the zeros.
TEST(AssembleArchive, TheIdTableTakesTheHeadsFromTheBodyPassNotTheBodyFile) {
  ArchivePlan archive = sampleArchivePlan(0x140);
  BodyConverted run(archive);
  const uint64_t tableEnd = run.plan.v150SampleAreaStart;
  const Bytes zeros(run.body.file().length() - tableEnd, 0);
  ASSERT_TRUE(
      run.body.file().writeAt(tableEnd, zeros.data(), zeros.size()).ok());

  Status status = run.assemble();
  ASSERT_TRUE(status.ok()) << status.message;

  Bytes expected = buildV150Archive(archive);
  std::copy(zeros.begin(), zeros.end(),
            expected.begin() + static_cast<size_t>(tableEnd));
  EXPECT_EQ(expected, readFileOrDie(run.output.path()));
}

// A name that another program takes between the passes is left alone, and
// the body file stays the run's to remove.
TEST(AssembleArchive, AnOutputNameTakenDuringTheRunIsLeftAlone) {
  ArchivePlan archive = sampleArchivePlan(0x140);
  BodyConverted run(archive);
  ASSERT_TRUE(writeFileBytes(run.output.path(), textBytes("someone's")));

  Status status = run.assemble();

  EXPECT_TRUE(status.alreadyExists()) << status.message;
  EXPECT_EQ(run.output.path() +
                " was taken by another program during the run, and this run "
                "does not overwrite it; " +
                run.dir.file("a.zkr") + " was left as it was: move " +
                run.output.path() + " away, then drop the archive again",
            status.message);
  EXPECT_EQ(textBytes("someone's"), readFileOrDie(run.output.path()));
  EXPECT_TRUE(run.output.discard().ok());
  EXPECT_TRUE(run.body.discard().ok());
  EXPECT_EQ((std::set<std::string>{"a.new", "a.zkr"}), run.dir.names());
}

}  // namespace
