#pragma once
// The pages of one PDF as the documents they hold. A PDF mostly holds one document per page
// (receipts scanned together) and sometimes one document over several pages (a statement whose
// items run on and whose total is printed on its last page). A page continues the document before
// it only when the document so far has no printed total (none, or one made up from its item lines,
// as a page that ends in a 소계 or 이월 line gives) and no kind other than the page's (a kind not
// found on one of them is none), and either
//   - the page repeats the header of the same vendor (the same business number or name, nothing
//     contradicting, and the same date or none), or
//   - the page has no header at all (no vendor, business number or date) and goes on with items,
//     closes with a total, or reads as nothing after a page of items (a page whose items were
//     lost to the picture, between the pages that begin and close the document).
// So a page with a total of its own, or a header of another vendor, is a document of its own, and
// a PDF of one receipt per page is never merged. A joined document keeps its first page's header,
// every page's items in order (carried-forward 이월 lines left out) and the printed amounts of its
// closing page.
//
// In a PDF of several pages a lone page's total made up from its item lines is dropped: such a page
// is most likely part of a longer document, and the sum of its own items is a total printed nowhere.
// A document joined over pages none of which prints a total keeps the one made up from all its
// items, with the parser's note, as a page saved after the one before gets it.
// One rule for every way into the ledger: the folder watch and the phone join a whole file at once
// (join_document_pages), a page saved on its own is joined to the record of the page before it
// (continues_document, append_page).
#include <cstddef>
#include <vector>

#include "records/records.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::extract {

// Pages `first` to `last` (0-based, inclusive) read as one document.
struct PageRun {
  std::size_t first = 0;
  std::size_t last = 0;
  records::ExtractedFields fields;
};

// Whether `page`, the next page of the same PDF, goes on with `doc` (the rule above).
bool continues_document(const records::ExtractedFields& doc, const records::ExtractedFields& page);
// `page` read as the continuation of `doc`: its items after the others (but carried-forward lines),
// its printed amounts as the document's when it closes it, and the texts the document still lacks.
// A total made up from the items is made up again from all of them.
void append_page(records::ExtractedFields& doc, const records::ExtractedFields& page);

// The documents of a PDF's pages, in page order; a single page comes back unchanged. Fields that
// were joined or lost a made-up total are checked again (`finalize_fields`).
std::vector<PageRun> join_document_pages(std::vector<records::ExtractedFields> pages, const timeutil::Clock& clock);

}  // namespace velmora::extract
