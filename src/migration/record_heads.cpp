/*
 * Fetches single record heads from the body file. The constructor tries a mapping and ignores the
 * outcome; each read then checks whether one is in place, and copies from it or seeks the stream,
 * with the same decoding at the end.
 */
#include "migration/record_heads.h"

#include "platform/file_map.h"
#include "platform/legacy_streams.h"

HeadSource::HeadSource(RunFile& body, bool tryMapping) : body_(body) {
  // Small records put a head on nearly every page.
  if (tryMapping) body_.file().map();
}

HeadSource::~HeadSource() { body_.file().unmap(); }

// *head is written only on success, so a caller's old value survives a failure.
bool HeadSource::read(uint32_t bodyPosition, RecordHead* head,
                      std::string* err) {
  unsigned char bytes[kRecordHeadSize];
  OpenFile& file = body_.file();
  if (!file.mapped()) {
    if (!succeeded(seekTo(body_.stream(), body_.path(), bodyPosition), err))
      return false;
    if (fread(bytes, kRecordHeadSize, 1, body_.stream()) != 1)
      return streamFailed(body_, false, err);
  } else if (uint64_t{bodyPosition} + kRecordHeadSize >
             file.mapping().length) {
    *err = body_.path() +
           " ended while it was being read; was it changed during the run?";
    return false;
  } else if (!file.copyMapped(bodyPosition, bytes, kRecordHeadSize)) {
    *err = mapChangedText(body_.path());
    return false;
  }
  *head = decodeRecordHead(bytes);
  return true;
}
