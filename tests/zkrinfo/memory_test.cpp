// zkrinfo short of memory: a walk over a large tree holds one folder's
// names at a time, and memory that runs out anyway ends the run with its
// error, and a JSON document that still parses, never with an abort.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archive_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char kNoMemory[] = "there is not enough memory to run zkrinfo";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

// Empty files: each is checked at once, and found broken, without the
// memory a read of a real archive takes.
void makeFolderOfEmptyArchives(const std::string& folder, int count,
                               size_t nameLength) {
  ASSERT_TRUE(fs::create_directories(folder));
  for (int i = 0; i < count; ++i) {
    std::string name = std::to_string(i) + ".zkr";
    name.insert(0, nameLength - name.size(), 'n');
    ASSERT_TRUE(writeFileBytes(folder + "/" + name, Bytes()));
  }
}

// The smallest limit, in MiB, under which a check of one empty archive
// runs as it does without one; 0 when none up to 32 MiB does.
int mibForOneArchive(const std::string& archive) {
  for (int mib = 4; mib <= 32; ++mib) {
    RunOptions options;
    options.addressSpaceLimit = uint64_t(mib) << 20;
    RunResult run = runZkrinfo({"--check", archive}, options);
    if (run.exitStatus == 1 && run.err.find("offset 0: the file ends inside "
                                            "the 24-byte main header") !=
                                   std::string::npos)
      return mib;
  }
  return 0;
}

#define SKIP_WITHOUT_ADDRESS_LIMIT()                                         \
  do {                                                                       \
    if (onWindows())                                                         \
      GTEST_SKIP() << "an address-space limit per process is POSIX's";      \
    if (runsWrapped()) GTEST_SKIP() << "the checker needs the address space"; \
  } while (0)

bool underAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// 100 folders of 200 archives with long names: the whole tree's names take
// several MiB, one folder's some dozens of KiB. Two MiB above what one
// archive needs, the walk checks them all, in text and in JSON.
TEST(ZkrinfoMemory, AWalkOverALargeTreeTakesLittleMoreThanOneArchive) {
  SKIP_WITHOUT_ADDRESS_LIMIT();
  if (underAddressSanitizer())
    GTEST_SKIP() << "AddressSanitizer reserves more address space than this";
  ScratchDir dir;
  const int folders = 100, perFolder = 200;
  for (int f = 0; f < folders; ++f)
    makeFolderOfEmptyArchives(dir.file("folder-" + std::to_string(f)),
                              perFolder, 120);
  const int base = mibForOneArchive(dir.file("folder-0/" +
                                             std::string(115, 'n') + "0.zkr"));
  ASSERT_NE(0, base) << "no limit let one archive be checked";
  const std::string total = std::to_string(folders * perFolder);

  RunOptions options;
  options.addressSpaceLimit = uint64_t(base + 2) << 20;
  RunResult text = runZkrinfo({"--check", dir.path()}, options);
  ASSERT_EQ(1, text.exitStatus) << text.err.substr(0, 2000);
  EXPECT_EQ("Checked " + total + " archives: 0 consistent v150, 0 "
            "convertible beta, " + total + " broken; 0 with dangling-ID "
            "warnings\n",
            text.out);
  std::vector<std::string> errors = lines(text.err);
  ASSERT_EQ(size_t(folders * perFolder), errors.size());
  for (const std::string& line : errors)
    ASSERT_NE(std::string::npos, line.find("the 24-byte main header")) << line;

  RunResult asJson = runZkrinfo({"--check", "--json", dir.path()}, options);
  EXPECT_EQ(1, asJson.exitStatus);
  EXPECT_EQ("", asJson.err.substr(0, 2000));
  json doc = json::parse(asJson.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << asJson.out.substr(0, 2000);
  EXPECT_EQ(nullptr, doc["error"]);
  EXPECT_EQ(size_t(folders * perFolder), doc["archives"].size());
  EXPECT_EQ(folders * perFolder, doc["summary"]["broken"]);
}

// A folder of very many long names is more than the limit holds: the run
// ends with its error, exit status 1 and, in JSON, a document that parses
// and says so. What was checked before stays reported.
TEST(ZkrinfoMemory, MemoryThatRunsOutEndsTheRunWithItsErrorAndAWholeDocument) {
  SKIP_WITHOUT_ADDRESS_LIMIT();
  if (underAddressSanitizer())
    GTEST_SKIP() << "AddressSanitizer reserves more address space than this";
  ScratchDir dir;
  const std::string first = dir.file("a.zkr");
  ASSERT_TRUE(writeFileBytes(first, Bytes()));
  makeFolderOfEmptyArchives(dir.file("crowded"), 20000, 200);
  const int base = mibForOneArchive(first);
  ASSERT_NE(0, base) << "no limit let one archive be checked";
  RunOptions options;
  options.addressSpaceLimit = uint64_t(base + 2) << 20;

  RunResult text = runZkrinfo({"--check", first, dir.file("crowded")},
                              options);
  EXPECT_EQ(1, text.exitStatus);
  // The archive checked before it, and no summary that would pass for the
  // count of them all.
  EXPECT_EQ("", text.out);
  EXPECT_EQ("Error: " + first + ": offset 0: the file ends inside the "
            "24-byte main header, which needs 24 bytes; only 0 remain\n"
            "Error: " + std::string(kNoMemory) + "\n",
            text.err);

  for (const char* command : {"--check", "--limit"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {"--json", command};
    if (std::string(command) == "--limit") args.push_back("1");
    args.push_back(first);
    args.push_back(dir.file("crowded"));
    RunResult run = runZkrinfo(args, options);
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ("", run.err);
    json doc = json::parse(run.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << run.out.substr(0, 2000);
    EXPECT_EQ(json({{"offset", nullptr}, {"message", kNoMemory}}),
              doc["error"]);
    ASSERT_EQ(1u, doc["archives"].size());
    EXPECT_EQ(first, doc["archives"][0]["path"]);
    EXPECT_EQ(1, doc["summary"]["archives"]);
  }
}

}  // namespace
