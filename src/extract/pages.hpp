#pragma once
// The pages of one PDF as the documents they hold. A PDF mostly holds one document per page
// (receipts scanned together) and sometimes one document over several pages (a statement whose
// items run on and whose total is printed on its last page). A page continues the document before
// it only when nothing says it starts one of its own:
//   - the document so far has no printed total (a printed total closes a document),
//   - the page goes on with item lines, and
//   - the page has no header: no vendor, business number or date, and no document kind other than
//     the one so far (a page without a title reads as "기타").
// So a page with a total or a header of its own is always a document of its own, and a PDF of one
// receipt per page is never merged. A joined document keeps its first page's header, every page's
// items in order and the printed amounts of its closing page.
//
// In a PDF of several pages a page's total made up from its item lines is dropped: such a page is
// most likely part of a longer document, and the sum of its own items is a total printed nowhere.
#include <cstddef>
#include <vector>

#include "records/records.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::extract {

// The parser's total from the item lines when no total was printed (not from supply and VAT).
bool total_from_items(const records::ExtractedFields& fields);

// Pages `first` to `last` (0-based, inclusive) read as one document.
struct PageRun {
  std::size_t first = 0;
  std::size_t last = 0;
  records::ExtractedFields fields;
};

// The documents of a PDF's pages, in page order; a single page comes back unchanged. Fields that
// were joined or lost a made-up total are checked again (`finalize_fields`).
std::vector<PageRun> join_document_pages(std::vector<records::ExtractedFields> pages, const timeutil::Clock& clock);

}  // namespace velmora::extract
