// zkrinfo's JSON: members keep the order they are written in, and text that
// is not valid UTF-8 (a POSIX file name may be any bytes) is written with
// U+FFFD in place of the bad bytes, so the document always parses.
#ifndef ZKRUPDATE_INFO_JSON_TEXT_H_
#define ZKRUPDATE_INFO_JSON_TEXT_H_

#include <string>

#include <nlohmann/json.hpp>

#include "info/archive_reader.h"

using Json = nlohmann::ordered_json;

inline std::string jsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// {"offset": N or null, "message": the whole sentence}.
Json problemJson(const Failure& failure);

#endif  // ZKRUPDATE_INFO_JSON_TEXT_H_
