/*
 * Supports tests that put real files on disk and run the built programs on them. Files are read
 * and written in binary mode, so tests compare exact bytes on every platform. Large archives are
 * built in steps: words are encoded by hand, written as the head of a file, and the file is then
 * stretched to its full length. Other helpers judge what a run printed, or fill and read back
 * temporary streams.
 */
#include "test_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

ScratchDir::~ScratchDir() {
  // On Windows a program that has just ended can hold its standard streams'
  // files a moment longer.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::error_code error;
    // The error_code form keeps a failed removal from throwing out of a destructor. After 100
    // tries, about a second of pauses, the directory is left behind silently.
    fs::remove_all(path_, error);
    if (!error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::set<std::string> ScratchDir::names() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_))
    names.insert(entry.path().filename().string());
  return names;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string, the same as an empty file.
  text << in.rdbuf();
  return text.str();
}

void writeTextFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

bool runsWrapped() {
  const char* wrapper = getenv("ZKRUPDATE_WRAPPER");
  return wrapper && wrapper[0] != '\0';
}

std::string zkrinfoCheckProblem(const std::string& path,
                                const std::string& expected) {
  RunResult run = runZkrinfo({"--check", path});
  std::string verdict = "OK: " + path + " is a " +
                        (expected == "v150" ? "consistent v150" : expected) +
                        " archive";
  // Only the start of the output is compared, so the counts that follow the verdict may vary.
  if (run.exitStatus == 0 && run.out.compare(0, verdict.size(), verdict) == 0)
    return "";
  return "status " + std::to_string(run.exitStatus) + ": " + run.out + run.err;
}

bool holdsNoControl(const std::string& output) {
  for (size_t i = 0; i < output.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(output[i]);
    // A carriage return passes only directly before a newline: "a\r\n" is accepted, "a\rb" is not.
    // A tab is refused too.
    const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < output.size() &&
                                        output[i + 1] == '\n');
    if ((c < 0x20 && !lineEnd) || c == 0x7F) return false;
    // C1 controls are two bytes in UTF-8: C2 9B is refused, while C2 A0, a no-break space, passes.
    if (c == 0xC2 && i + 1 < output.size() &&
        static_cast<unsigned char>(output[i + 1]) <= 0x9F)
      return false;
  }
  return true;
}

Bytes textBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes words(std::initializer_list<uint32_t> list) {
  Bytes out;
  // Low byte first: 0x140 becomes 40 01 00 00.
  for (uint32_t w : list)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> 8 * i));
  return out;
}

Bytes readFileOrDie(const std::string& path) {
  Bytes bytes;
  if (!readFileBytes(path, &bytes))
    throw std::runtime_error("cannot read " + path);
  return bytes;
}

std::string conversionTranscript(bool withFoley) {
  return std::string("Reading main ZKR Header...\n"
                     "Updating Sound Samples (HWL files)...\n") +
         (withFoley ? "Updating Foley Table...\n" : "") +
         "Writing updated ZKR Header...\n"
         "Updating Sound IDs Table...\n"
         "Appending Sound Samples (HWL) Table and Foley Table...\n"
         "Done! ZKR file has been updated to latest version. Press [enter "
         "key] to exit.";
}

void writeSparseArchive(const std::string& path,
                        std::initializer_list<uint32_t> head,
                        uint64_t length) {
  // A failed assertion returns from this function only; the caller runs on.
  ASSERT_TRUE(writeFileBytes(path, words(head)));
  std::filesystem::resize_file(path, length);
}

ArchivePlan withDanglingId(uint32_t version) {
  ArchivePlan plan = sampleArchivePlan(version);
  IdPlan nowhere;
  nowhere.soundId = 0x0BADF00D;
  nowhere.record = -1;
  nowhere.offset = 31;
  nowhere.size = 77;
  plan.ids.push_back(nowhere);
  return plan;
}

void writeLongArchive(const std::string& path, uint32_t dataBytes) {
  // With dataBytes 1000 the ID gives size 1036 and the file is 1084 bytes long. The size is a
  // 32-bit sum, which wraps once dataBytes exceeds 4294967259.
  writeSparseArchive(path,
                     {0x140, 1, 24, 0, 0, 1,                    // header
                      0xA0000001, 48, 36 + dataBytes, 0, 0, 0,  // its ID
                      0, 110, 100, 0, dataBytes, 0, 0, 0, 0},   // record
                     24 + 24 + 36 + uint64_t{dataBytes});
}

FILE* streamWith(const Bytes& bytes) {
  FILE* stream = tmpfile();
  if (!bytes.empty()) fwrite(bytes.data(), bytes.size(), 1, stream);
  rewind(stream);
  return stream;
}

Bytes contentsOf(FILE* stream) {
  Bytes bytes;
  rewind(stream);
  // An int keeps a 0xFF byte distinct from EOF.
  int c;
  while ((c = fgetc(stream)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  return bytes;
}
