/*
 * Builds a failure's JSON object, in which "offset" precedes "message".
 */
#include "info/json_text.h"

Json problemJson(const Failure& failure) {
  Json problem;
  problem["offset"] = failure.hasOffset ? Json(failure.offset) : Json(nullptr);
  problem["message"] = failure.text;
  return problem;
}
