#include "info/json_text.h"

#include <cstdint>

#include "info/archive_reader.h"

Json problemJson(const std::string& message, const std::string& path) {
  uint64_t offset = 0;
  Json problem;
  problem["offset"] = nullptr;
  if (offsetNamedIn(message, path, &offset)) problem["offset"] = offset;
  problem["message"] = message;
  return problem;
}
