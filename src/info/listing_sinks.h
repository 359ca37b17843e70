// The listing's two forms: lines for people, and members of a JSON
// document.
#ifndef ZKRUPDATE_INFO_LISTING_SINKS_H_
#define ZKRUPDATE_INFO_LISTING_SINKS_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "info/archive_info.h"
#include "info/json_writer.h"

// Lines on `out`. A blank line parts one archive's listing from the one
// before; an archive that could not be opened as one writes nothing, and
// its problem is the run's to report.
class TextListing : public ListingSink {
 public:
  explicit TextListing(FILE* out);
  ~TextListing() override;

  void opened(const std::string& path, uint64_t length, const ZKRheader* header,
              const ArchiveLayout* layout) override;
  void idTable(const ZKRheader& header, const ArchiveLayout& layout,
               uint64_t length, uint64_t shown) override;
  void row(uint64_t index, const ZKRidHeader& id,
           const RecordShape* record) override;
  void rowsEnd(bool complete) override;
  void summaries(const ZKRheader& header, const ArchiveLayout& layout,
                 const Summary& summary) override;
  void finished(const Status&) override {}
  bool writable() const override { return !ferror(out_); }

  // Rows are built by hand into one large buffer: a million rows through
  // printf's format parsing, or a std::string and a stream call each, cost
  // more than reading the archive.
  struct Rows;

 private:
  FILE* out_;
  bool printed_ = false;  // a listing went out before this one
  uint64_t idCount_ = 0;
  uint64_t shown_ = 0;
  std::unique_ptr<Rows> rows_;
};

// One JSON object per archive, written to `w` whatever happens; a problem
// is its "error" member.
class JsonListing : public ListingSink {
 public:
  explicit JsonListing(JsonWriter& w) : w_(w) {}

  void opened(const std::string& path, uint64_t length, const ZKRheader* header,
              const ArchiveLayout* layout) override;
  void idTable(const ZKRheader& header, const ArchiveLayout& layout,
               uint64_t length, uint64_t shown) override;
  void row(uint64_t index, const ZKRidHeader& id,
           const RecordShape* record) override;
  void rowsEnd(bool complete) override;
  void summaries(const ZKRheader& header, const ArchiveLayout& layout,
                 const Summary& summary) override;
  void finished(const Status& status) override;
  bool writable() const override { return w_.writable(); }

 private:
  JsonWriter& w_;
  std::string path_;
  bool listedIds_ = false;
  bool summarized_ = false;
};

// {"offset": N or null, "message": the whole sentence}.
void writeProblem(JsonWriter& w, const std::string& path, const Status& status);

#endif  // ZKRUPDATE_INFO_LISTING_SINKS_H_
